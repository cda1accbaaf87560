#!/usr/bin/python3
"""The whole program's CPU for a Refresh: the real executable under Xvfb against a server that
answers at memory speed. Counts the process's CPU time (every thread's, those that ended too) from
F5 until the process is idle again with the list painted, per row; median of the runs. Of that,
window_thread_us_per_row is the window's own thread: what the window does beside the engine's worker
(the census, the model, the status line, painting). rss_mb is the process's peak resident memory over
all of them: a Refresh while the last list is still shown.

usage: window.py ZORVIL_EXECUTABLE HOST:PORT ROWS [RUNS] [SCREENSHOT.png]
prints: window rows=N cpu_us_per_row=... window_thread_us_per_row=... rss_mb=...
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

zorvil, address, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
screenshot = sys.argv[5] if len(sys.argv) > 5 else None
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of the whole process, ended threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def thread_seconds(pid):
    """The CPU time of the process's first thread, the window's, in nanoseconds where the kernel
    keeps them (schedstat), else in clock ticks."""
    try:
        with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        with open(f"/proc/{pid}/task/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def wait_idle(pid, quiet=0.6, limit=600):
    """Waits until the process has used no CPU for `quiet` seconds; returns its CPU time then."""
    start = time.monotonic()
    last = cpu_seconds(pid)
    still_since = time.monotonic()
    while time.monotonic() - start < limit:
        time.sleep(0.02)
        now = cpu_seconds(pid)
        if now != last:
            last, still_since = now, time.monotonic()
        elif time.monotonic() - still_since >= quiet:
            return last
    raise SystemExit("window.py: the program did not come to rest")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout.strip()


def main():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    # The server writes its number and the newline in two writes, and again at each reset; a pipe
    # closed in between kills it. So the whole line is read and the pipe stays open while it runs.
    line = b""
    while not line.endswith(b"\n"):
        part = os.read(read_fd, 64)
        if not part:
            raise SystemExit("window.py: Xvfb did not start")
        line += part
    display = line.decode().strip()
    env = dict(os.environ, DISPLAY=f":{display}", QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="0",
               NO_AT_BRIDGE="1")
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    os.environ["DISPLAY"] = env["DISPLAY"]
    program = subprocess.Popen([zorvil], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Zorvil$").splitlines()[0]
        xdotool("windowfocus", "--sync", window)
        wait_idle(program.pid)
        # Setup: the server's address, then OK; Connect logs in and fetches the list a first time.
        xdotool("key", "--clearmodifiers", "alt+s")
        setup = xdotool("search", "--sync", "--onlyvisible", "--name", "^Setup$").splitlines()[0]
        xdotool("windowfocus", "--sync", setup)
        xdotool("key", "ctrl+a")
        xdotool("type", address.replace(":", ","))
        xdotool("key", "Return")
        time.sleep(0.3)
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "alt+c")
        wait_idle(program.pid)
        per_row = []
        window_per_row = []
        for _ in range(runs):
            before = cpu_seconds(program.pid)
            window_before = thread_seconds(program.pid)
            xdotool("key", "F5")
            after = wait_idle(program.pid)
            per_row.append((after - before) * 1e6 / rows)
            window_per_row.append((thread_seconds(program.pid) - window_before) * 1e6 / rows)
        if screenshot and shutil.which("import"):
            subprocess.run(["import", "-window", "root", screenshot], check=False)
        print(f"window rows={rows} cpu_us_per_row={statistics.median(per_row):.2f} "
              f"window_thread_us_per_row={statistics.median(window_per_row):.3f} "
              f"rss_mb={peak_rss_mb(program.pid):.1f}")
        print("# window: runs " + " ".join(f"{v:.2f}" for v in per_row) + "; the window's thread " +
              " ".join(f"{v:.3f}" for v in window_per_row), flush=True)
    finally:
        program.terminate()
        program.wait(10)
        xvfb.terminate()
        xvfb.wait(10)
        os.close(read_fd)


main()
