#!/usr/bin/python3
# Writes the fuzzers' seed inputs: the bytes that FreeTDS's tsql, isql over the FreeTDS ODBC driver
# and python-tds send to a stand-in (captured by a loopback relay), the statements the program and
# its clients send, and some connection settings. The clients' logins are captured in the clear, from
# a stand-in without encryption, so that the bytes still reach the login and the statements when
# replayed; one more capture keeps what tsql sends to a stand-in that encrypts the login: its
# PRELOGIN and the TLS handshake inside PRELOGIN packets.
# usage: capture_seeds.py ZORVIL_STANDIN_EXECUTABLE LOCK_STATEMENT_FILE OUTPUT_DIR
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

standin, statement_file, out = sys.argv[1], sys.argv[2], sys.argv[3]
lock_statement = open(statement_file, encoding="utf-8").read()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(encryption):
    port = free_port()
    process = subprocess.Popen([standin, "--listen", f"127.0.0.1:{port}", "--scenario", "demo", "--encryption",
                                encryption], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    process.stdout.readline()
    return process, port


server, server_port = start("none")
encrypting, encrypting_port = start("login")


def relay(name, run_client, upstream_port=server_port):
    """Runs one client through a relay and keeps what it sent to the server."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    sent = bytearray()

    def serve():
        client, _ = listener.accept()
        upstream = socket.create_connection(("127.0.0.1", upstream_port))

        def pump(src, dst, keep):
            while True:
                data = src.recv(65536)
                if not data:
                    break
                if keep:
                    sent.extend(data)
                dst.sendall(data)
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        t = threading.Thread(target=pump, args=(upstream, client, False))
        t.start()
        pump(client, upstream, True)
        t.join(10)

    t = threading.Thread(target=serve)
    t.start()
    run_client(port)
    t.join(20)
    listener.close()
    with open(os.path.join(out, "tds", name), "wb") as f:
        f.write(bytes(sent))


def tsql(port):
    script = lock_statement + "\ngo\nselect @@spid, @@version\ngo\nKILL 0\ngo\nquit\n"
    subprocess.run(["tsql", "-H", "127.0.0.1", "-p", str(port), "-U", "sa", "-P", "", "-D", "Tolvi"],
                   input=script, text=True, capture_output=True, timeout=30)


def isql(port):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "odbc.ini"), "w") as f:
            f.write(f"[seed]\nDriver=FreeTDS\nServer=127.0.0.1\nPort={port}\nTDS_Version=7.4\nDatabase=Tolvi\n")
        env = dict(os.environ, ODBCINI=os.path.join(d, "odbc.ini"))
        subprocess.run(["isql", "-b", "seed", "sa", ""], input="select count(*) from master.dbo.syslockinfo\n",
                       text=True, capture_output=True, timeout=30, env=env)


def pytds_client(port):
    import pytds
    with pytds.connect(server="127.0.0.1", port=port, user="sa", password="", database="Tolvi") as c:
        with c.cursor() as cur:
            cur.execute("select name from master.dbo.sysdatabases where dbid = %s", (7,))
            cur.fetchall()
            try:
                cur.execute("KILL %s", (0,))
            except pytds.Error:
                pass


relay("tsql_lock_statement", tsql)
relay("isql_prepare_execute", isql)
relay("pytds_executesql", pytds_client)
relay("tsql_encrypted_login", tsql, encrypting_port)
for process in (server, encrypting):
    process.terminate()
    process.wait(10)

seeds = {
    "lock_statement": lock_statement,
    "kill": "KILL 0\r\nKILL 51\r\nKILL @P1\r\n",
    "use_set": "SET TEXTSIZE 2147483647\r\nSET QUOTED_IDENTIFIER ON\r\nUSE [Tolvi]\r\nselect @@spid\r\n",
    "dml": "insert into master.dbo.syslockinfo (rsc_dbid, rsc_objid, req_spid, req_mode) values (7, 1, 51, 5)\r\n"
           "update master.dbo.sysprocesses set blocked = 0 where spid = 51\r\ndelete from master.dbo.syslockinfo where req_spid = 51\r\n",
    "errors": "select from where\r\nselect * from nowhere\r\nselect 'unterminated\r\n",
}
for name, text in seeds.items():
    with open(os.path.join(out, "tsql", name), "w", encoding="utf-8") as f:
        f.write(text)
params = {
    "plain": b"127.0.0.1,1433\0tolvi\0sa\0secret",
    "braces": b"host\\inst\0db;x={y}\0u=ser\0p}w{d;=",
    "forms": b"tcp:10.0.0.1,65535\n\nServer Name=a,b,c\nTDS PACKET SIZE=99999999999\nMAX QUERY TIME=-1",
}
for name, data in params.items():
    with open(os.path.join(out, "params", name), "wb") as f:
        f.write(data)
