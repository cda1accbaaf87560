# Drives python-tds (Debian's python3-tds) against the stand-in for the tests that read the wire with an
# independent client (TdsPytdsTest, WindowFaultTest); prints JSON.
# usage: pytds_driver.py PORT COMMAND [ARGS...]
import json
import os
import sys

import pytds
import pytds.tds
import pytds.tds_types

# python-tds reads nchar and nvarchar (char and varchar) with one serializer and reports one type
# code for both; keep the type byte from the wire so fixed and variable text can be told apart.
_wire_types = []
_get_serializer = pytds.tds_types.SerializerFactory.get_type_serializer
_get_type_info = pytds.tds._TdsSession.get_type_info


def _recording_serializer(self, tds_type_id):
    _wire_types.append(tds_type_id)
    return _get_serializer(self, tds_type_id)


def _recording_type_info(self, curcol):
    _get_type_info(self, curcol)
    curcol.wire_type = _wire_types[-1]


pytds.tds_types.SerializerFactory.get_type_serializer = _recording_serializer
pytds.tds._TdsSession.get_type_info = _recording_type_info

PORT = int(sys.argv[1])
COMMAND = sys.argv[2]
ARGS = sys.argv[3:]

# A cross join that yields millions of rows, so a reply is still streaming when the client acts.
BIG = ("select a.name, b.name, c.name, d.name from master.dbo.spt_values a, master.dbo.spt_values b, "
       "master.dbo.spt_values c, master.dbo.spt_values d")

TYPES = {48: 'tinyint', 52: 'smallint', 56: 'int', 127: 'bigint', 239: 'nchar', 231: 'nvarchar',
         175: 'char', 167: 'varchar', 173: 'binary', 165: 'varbinary', 61: 'datetime', 104: 'bit', 50: 'bit'}
INTN = {1: 'tinyint', 2: 'smallint', 4: 'int', 8: 'bigint'}


# With CAFILE python-tds encrypts, everything or (ENC_LOGIN_ONLY=1) the login only, and checks the
# server's certificate against that file and against the server's name, which it reads from the
# certificate's common name only: so it connects to "localhost". Without CAFILE it cannot encrypt.
CAFILE = os.environ.get('CAFILE') or None
ENC_LOGIN_ONLY = os.environ.get('ENC_LOGIN_ONLY') == '1'


def connect(database='Tolvi', user='sa', password='', appname='zorvil-test'):
    # No retries: python-tds would otherwise log in again and again after a 4060.
    return pytds.connect('localhost' if CAFILE else '127.0.0.1', database, user, password, port=PORT,
                         autocommit=True, appname=appname, login_timeout=30, timeout=60,
                         disable_connect_retry=True, blocksize=int(os.environ.get('PACKET_SIZE', '4096')),
                         cafile=CAFILE, enc_login_only=ENC_LOGIN_ONLY)


def declaration(column, wire_type):
    name, _, _, size, _, _, _ = column
    type_id = wire_type
    if type_id == 38:
        return INTN[int(size)]
    base = TYPES.get(type_id, 'type%d' % type_id)
    if base in ('nchar', 'nvarchar', 'char', 'varchar', 'binary', 'varbinary'):
        return '%s(%d)' % (base, int(size))
    return base


def error_of(call):
    try:
        call()
    except Exception as e:  # a server's error, or the TLS layer's (OpenSSL.SSL.Error)
        return {'number': getattr(e, 'msg_no', None) or getattr(e, 'number', None), 'message': str(e),
                'kind': type(e).__name__}
    return None


def out(value):
    print(json.dumps(value))


if COMMAND == 'query':
    sql = open(ARGS[0], encoding='utf-8', newline='').read()
    with connect() as conn:
        cur = conn.cursor()
        if len(ARGS) > 1:
            cur.execute(sql, tuple(json.loads(ARGS[1])))  # sent as sp_executesql with @P1...
        else:
            cur.execute(sql)
        wire = [c.wire_type for c in cur._session.res_info.columns]
        out({'columns': ['%s %s' % (c[0], declaration(c, w)) for c, w in zip(cur.description, wire)],
             'rows': [[str(v) for v in row] for row in cur.fetchall()]})

elif COMMAND == 'login':
    user, password, database = ARGS
    def attempt():
        connect(database=database, user=user, password=password).close()
    out(error_of(attempt))

elif COMMAND == 'errors':
    # Each statement on a fresh connection's cursor; the server's error number and text for each.
    results = []
    with connect() as conn:
        own = conn.cursor()
        own.execute('select @@spid')
        spid = int(own.fetchone()[0])
        for sql, params in json.loads(ARGS[0]):
            sql = sql.replace('{own}', str(spid))
            cur = conn.cursor()
            results.append(error_of(lambda: cur.execute(sql, tuple(params)) if params else cur.execute(sql)))
    out(results)

elif COMMAND == 'inputbuffer-rpc':
    # One connection sends a parameterized query (an RPC of sp_executesql); another reads its buffer.
    with connect(appname='zorvil-rpc') as sender, connect() as reader:
        sc = sender.cursor()
        sc.execute('select @@spid')  # a batch: a Language Event
        spid = int(sc.fetchone()[0])
        rc = reader.cursor()
        rc.execute('DBCC INPUTBUFFER(%d) WITH NO_INFOMSGS' % spid)
        batch = [[str(v) for v in row] for row in rc.fetchall()]
        sc.execute('select %s as p', ('x',))
        sc.fetchall()
        rc.execute('DBCC INPUTBUFFER(%d) WITH NO_INFOMSGS' % spid)
        rpc = [[str(v) for v in row] for row in rc.fetchall()]
        out({'batch': batch, 'rpc': rpc})

elif COMMAND == 'kill-live':
    with connect(appname='zorvil-victim') as victim, connect() as killer:
        vc = victim.cursor()
        vc.execute('select @@spid')
        victim_spid = int(vc.fetchone()[0])
        kc = killer.cursor()
        kc.execute('KILL %d' % victim_spid)
        kc.execute('select spid from master.dbo.sysprocesses')
        listed = [int(r[0]) for r in kc.fetchall()]
        # python-tds notices the closed connection and logs in again by itself.
        vc.execute('select 1')
        victim_again = vc.fetchall() == [(1,)]
        out({'victim': victim_spid, 'victimListed': victim_spid in listed, 'victimWorksAfterLoggingInAgain': victim_again})

elif COMMAND == 'many':
    count = int(ARGS[0])
    conns = [connect(appname='zorvil-many') for _ in range(count)]
    spids = []
    for conn in conns:
        cur = conn.cursor()
        cur.execute('select @@spid')
        spids.append(int(cur.fetchone()[0]))
    cur = conns[0].cursor()
    cur.execute("select spid from master.dbo.sysprocesses where program_name = 'zorvil-many'")
    listed = sorted(int(r[0]) for r in cur.fetchall())
    for conn in conns:
        conn.close()
    out({'spids': sorted(spids), 'listed': listed})

elif COMMAND == 'abandon':
    conn = connect()
    cur = conn.cursor()
    cur.execute(BIG)
    got = len(cur.fetchmany(10))
    print(json.dumps({'fetched': got}), flush=True)
    os._exit(0)  # the socket goes away with the process, mid-result

elif COMMAND == 'cancel':
    with connect() as conn:
        cur = conn.cursor()
        cur.execute(BIG)
        got = len(cur.fetchmany(10))
        cur.cancel()
        cur2 = conn.cursor()
        cur2.execute('select @@spid')
        out({'fetched': got, 'after': int(cur2.fetchone()[0])})

else:
    sys.exit('unknown command ' + COMMAND)
