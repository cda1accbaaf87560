// Drives tedious (the Node.js TDS client, version 18) against the stand-in for TdsTediousTest;
// prints one line of JSON: {"error": text or null, "rows": [[...], ...]}.
// usage: node tedious_driver.js PORT SQL        (NODE_PATH names the directory tedious is in)
// ENCRYPT=1 asks for encryption (tedious then sends ENCRYPT_ON); CAFILE is the certificate it
// trusts, checked against the server's name (localhost) as well.
'use strict';
const fs = require('fs');
const { Connection, Request } = require('tedious');

const port = Number(process.argv[2]);
const sql = process.argv[3];
const cafile = process.env.CAFILE || '';

const connection = new Connection({
  server: 'localhost',
  authentication: { type: 'default', options: { userName: 'sa', password: '' } },
  options: {
    port,
    database: 'Tolvi',
    encrypt: process.env.ENCRYPT === '1',
    trustServerCertificate: false,
    cryptoCredentialsDetails: cafile ? { ca: fs.readFileSync(cafile) } : {},
    packetSize: 512, // so that a result spans several packets
    connectTimeout: 30000,
    requestTimeout: 60000,
  },
});

function finish(error, rows) {
  process.stdout.write(JSON.stringify({ error: error ? String(error.message || error) : null, rows }) + '\n');
  connection.close();
}

connection.on('connect', (error) => {
  if (error)
    return finish(error, []);
  const rows = [];
  const request = new Request(sql, (err) => finish(err, rows));
  request.on('row', (columns) => rows.push(columns.map((c) => c.value)));
  connection.execSql(request);
});
connection.on('error', (error) => finish(error, []));
connection.connect();
