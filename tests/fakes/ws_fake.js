// A WebSocket server of our own (npm ws), for the live-session tests: it
// echoes what it gets (text as text, binary as binary) and obeys commands
// sent as text messages:
//
//   !binary HEX          answers the bytes HEX spells, as a binary message
//   !large N             answers a text message of N bytes ("x" repeated)
//   !close CODE [REASON] closes the connection with that code and reason
//   !drop                ends the TCP connection without a close frame
//   !headers             answers the handshake's headers as JSON pairs
//   !stall               stops reading from this connection for good
//   !count               answers how many messages it has read so far
//   !burst N             answers N text messages "burst 1" … "burst N" at once
//
// Handshakes on /refuse are answered "403 Forbidden"; on /slow they are
// never answered; on a path that begins with /greet the server first sends
// the text "hello" (a client knows its session is open once it reads it). The first sub-protocol offered is chosen. GET /_fake/log
// answers the handshakes so far as a JSON list of {path, headers (name and
// value pairs as sent), protocol, close ({code, reason} once closed)}.
//
//   node ws_fake.js --host 127.0.0.1 --port 0 --ready FILE [--cert PEM --key PEM]
// writes "<host> <port>" to FILE once it listens (TLS with --cert/--key).
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
const { WebSocketServer } = require('ws');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const log = [];

function answerHttp(req, res) {
  if (req.method === 'GET' && req.url === '/_fake/log') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(log));
    return;
  }
  res.writeHead(404, { 'Content-Type': 'text/plain' });
  res.end('not found');
}

const server = args.cert
  ? https.createServer({ cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) }, answerHttp)
  : http.createServer(answerHttp);

const wss = new WebSocketServer({
  noServer: true,
  maxPayload: 64 * 1024 * 1024,
  handleProtocols: (protocols) => (protocols.size > 0 ? protocols.values().next().value : false),
});

function pairs(raw) {
  const out = [];
  for (let i = 0; i + 1 < raw.length; i += 2) out.push([raw[i], raw[i + 1]]);
  return out;
}

server.on('upgrade', (req, socket, head) => {
  const path = req.url.split('?')[0];
  if (path === '/slow') return;  // never answered: the client's time limit ends it
  const entry = { path: req.url, headers: pairs(req.rawHeaders), protocol: null, close: null };
  log.push(entry);
  if (path === '/refuse') {
    socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    entry.protocol = ws.protocol || null;
    serve(ws, entry);
    if (path.startsWith('/greet')) ws.send('hello');
  });
});

function serve(ws, entry) {
  let count = 0;
  ws.on('error', () => {});
  ws.on('close', (code, reason) => { entry.close = { code, reason: reason.toString('utf8') }; });
  ws.on('message', (data, isBinary) => {
    count++;
    if (isBinary) {
      ws.send(data, { binary: true });
      return;
    }
    const text = data.toString('utf8');
    if (!text.startsWith('!')) {
      ws.send(text);
      return;
    }
    const [cmd, ...rest] = text.split(' ');
    switch (cmd) {
      case '!binary':
        ws.send(Buffer.from(rest.join(''), 'hex'), { binary: true });
        break;
      case '!large':
        ws.send('x'.repeat(Number(rest[0])));
        break;
      case '!close':
        ws.close(Number(rest[0]), rest.slice(1).join(' '));
        break;
      case '!drop':
        ws.terminate();
        break;
      case '!headers':
        ws.send(JSON.stringify(entry.headers));
        break;
      case '!stall':
        // ws resumes a paused socket once its parser drained: keep it paused.
        ws._socket.pause();
        ws._socket.resume = () => ws._socket;
        break;
      case '!count':
        ws.send(String(count));
        break;
      case '!burst':
        for (let i = 1; i <= Number(rest[0]); i++) ws.send(`burst ${i}`);
        break;
      default:
        ws.send(text);
    }
  });
}

server.listen(Number(args.port || 0), args.host || '127.0.0.1', () => {
  const { address, port } = server.address();
  if (args.ready) fs.writeFileSync(args.ready, `${address} ${port}`);
});
