# Reads one query's reply with python-tds, as an independent client, row by row, so that what a
# fault mode put on the wire shows up to where it broke; prints JSON.
# usage: fault_wire.py PORT SQL
import json
import sys

import pytds

PORT = int(sys.argv[1])
SQL = sys.argv[2]
result = {'columns': [], 'rows': [], 'error': None}
try:
    conn = pytds.connect('127.0.0.1', 'Tolvi', 'sa', '', port=PORT, autocommit=True, login_timeout=10,
                         timeout=10, disable_connect_retry=True)
    cur = conn.cursor()
    cur.execute(SQL)
    # Each column's name, its type as python-tds reports it (56 int, 231 nvarchar) and whether it
    # may hold NULL.
    result['columns'] = ['%s %s%s' % (c[0], c[1], ' null' if c[6] else '') for c in (cur.description or [])]
    for row in cur:
        result['rows'].append([None if v is None else str(v) for v in row])
except Exception as e:  # the faults are the point here; any kind of failure is reported
    result['error'] = '%s: %s' % (type(e).__name__, e)
print(json.dumps(result))
