#!/usr/bin/env bash
# The Debian package as a user gets it: scripts/package builds it; its name, version, dependencies
# and file list are the expected ones; the menu entry, the AppStream data and the package itself
# pass their validators (lintian without errors); and, unpacked into a temporary directory (nothing
# is installed on the system), the packaged zorvil lists the demo's locks from the packaged
# zorvil-standin. The accessible driver (AccessibleDriver.cpp, from the release tree) works the
# window through its accessibility tree.
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"

fail() {
  echo "package test: $*" >&2
  exit 1
}

deb="$("$ZORVIL_ROOT/scripts/package" | tail -n 1)"
driver="$ZORVIL_ROOT/build/release/tests/package/libzorvil_accessible_driver.so"
[ -f "$driver" ] || fail "no accessible driver at $driver"

# One version, the project's, in the file name and the control data.
version="$(sed -n 's/^project(Zorvil VERSION \([0-9.]*\) .*/\1/p' "$ZORVIL_ROOT/CMakeLists.txt")"
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "zorvil_${version}_${arch}.deb" ] || fail "package named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = zorvil ] || fail "package field: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version field: $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture field: $(dpkg-deb -f "$deb" Architecture)"

# The driver that Zorvil loads by name, and what dpkg-shlibdeps found for the linked libraries.
depends="$(dpkg-deb -f "$deb" Depends)"
names=" $(sed 's/ ([^)]*)//g; s/,//g' <<<"$depends") "
for need in tdsodbc libodbc2 libqt6widgets6 libqt6gui6 libqt6core6 libsqlite3-0 libgssapi-krb5-2 libnettle8 \
  libstdc++6 libc6; do
  [[ "$names" == *" $need "* ]] || fail "Depends lacks $need: $depends"
done

# Exactly these files, the executables executable, everything owned by root.
expected="$(cat <<'EOF'
-rwxr-xr-x root/root ./usr/bin/zorvil
-rwxr-xr-x root/root ./usr/bin/zorvil-standin
-rw-r--r-- root/root ./usr/share/applications/zorvil.desktop
-rw-r--r-- root/root ./usr/share/doc/zorvil/README.md
-rw-r--r-- root/root ./usr/share/doc/zorvil/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/zorvil/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/zorvil.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/zorvil.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/22x22/apps/zorvil.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/24x24/apps/zorvil.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/zorvil.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/zorvil.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/zorvil.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/zorvil.png
-rw-r--r-- root/root ./usr/share/man/man1/zorvil-standin.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/zorvil.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/org.example.zorvil.metainfo.xml
EOF
)"
actual="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k 3)"
[ "$actual" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$actual") || true)"

work="$(mktemp -d)"
standin_pid=
cleanup() {
  if [ -n "$standin_pid" ]; then
    kill -TERM "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"

# Each icon is a PNG of the size its directory names.
for png in "$root"/usr/share/icons/hicolor/*/apps/zorvil.png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  read -r w h < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print(*struct.unpack(">II", d[16:24]))' "$png") ||
    fail "$png is not a PNG"
  [ "${w}x${h}" = "$size" ] || fail "$png is ${w}x${h}"
done

desktop="$root/usr/share/applications/zorvil.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the menu entry"
for line in "Exec=zorvil" "Icon=zorvil" "Categories=Development;Database;"; do
  grep -qx "$line" "$desktop" || fail "the menu entry lacks $line"
done
appstreamcli validate --no-net "$root"/usr/share/metainfo/org.example.zorvil.metainfo.xml ||
  fail "appstreamcli rejects the AppStream data"
grep -q '<image>https://[^<]*/docs/screenshots/demo-grid.png</image>' "$root"/usr/share/metainfo/*.xml ||
  fail "the AppStream data shows no demo-grid screenshot"
grep -q "<release version=\"$version\"" "$root"/usr/share/metainfo/*.xml || fail "AppStream's release is not $version"
[ -f "$ZORVIL_ROOT/docs/screenshots/demo-grid.png" ] || fail "docs/screenshots/demo-grid.png is gone"
lint_status=0
lint="$(lintian --fail-on error "$deb" 2>&1)" || lint_status=$?
grep -v '^running with root privileges' <<<"$lint" || true
[ "$lint_status" -eq 0 ] || fail "lintian finds errors"

# The demo, from the package alone: the stand-in on a free loopback port, announced on its first
# line, and zorvil driven to it through its window.
coproc standin { exec "$root/usr/bin/zorvil-standin" --listen 127.0.0.1:0 --scenario demo 2>&1; }
standin_pid=$standin_PID
read -r -t 30 announcement <&"${standin[0]}" || fail "the packaged stand-in did not start"
port="$(sed -n 's/^zorvil-standin listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' <<<"$announcement")"
[ -n "$port" ] || fail "the stand-in said: $announcement"
# Whatever else it says goes to a log, so that it never blocks on a full pipe.
exec {standin_out}<&"${standin[0]}"
cat <&"$standin_out" >"$work/standin.log" &

mkdir -m 700 "$work/runtime"
status=0
env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$work" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
  LD_PRELOAD="$driver" DRIVER_SERVER="127.0.0.1,$port" DRIVER_ROWS="$work/rows.tsv" \
  timeout 120 "$root/usr/bin/zorvil" >"$work/zorvil.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the packaged zorvil ended with status $status:
$(cat "$work/zorvil.log")"

# The grid's 26 columns, and the demo's rows: the shop's sessions on the site database (Tolvi,
# database id 7), each lock's mode and owner decoded into words.
python3 - "$work/rows.tsv" <<'EOF' || fail "the packaged zorvil did not list the demo's locks"
import re
import sys

lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
titles = lines[0].split("\t")
assert len(titles) == 26 and titles[:2] == ["spid", "Table"] and titles[-1] == "Resource", titles
rows = [dict(zip(titles, (cell.strip() for cell in line.split("\t")))) for line in lines[1:]]
assert len(rows) >= 5, f"{len(rows)} rows"
for row in rows:
    assert re.fullmatch(r"[1-9][0-9]*", row["spid"]), row
    assert row["dbid"] == "7" and row["DataBases"] == "Tolvi", row
    assert row["program_name"].startswith("Tolvi "), row
    assert re.match(r"[A-Za-z]", row["LockReqModeS"]), row  # "X (Exclusive)", "Notdrop Schemastabil"
    assert re.match(r"[A-Za-z]", row["ReqOwnerTypeS"]), row
print(f"package test: the packaged zorvil listed {len(rows)} of the demo's locks")
EOF

kill -TERM "$standin_pid"
wait "$standin_pid" || fail "the packaged stand-in did not stop cleanly on SIGTERM"
standin_pid=
echo "package test: $(basename "$deb") passed"
