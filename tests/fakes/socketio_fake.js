// A Socket.IO server (npm socket.io 4) for the live session tests, with a
// control server of its own beside it.
//
//   node socketio_fake.js --host 127.0.0.1 --port 0 --ready FILE
//        [--path /socket.io] [--transports both|polling|websocket]
//        [--ping-interval MS] [--ping-timeout MS]
// writes "<host> <port> <control port>" to FILE once both listen.
//
// Events a client may emit (an acknowledgement callback is answered where
// it says so):
//   echo       the same event and arguments come back; the ack gets them too
//   ack        the ack gets the arguments
//   slow-ack   the ack gets {"late": true, "args": [...]} a second later
//   binary     the event "binary" comes back with bytes 0,1,2 and {"nested": bytes "hi"}
//   kick       the server disconnects the socket
//   anything   logged; an ack gets "ok"
// Each connection is greeted with the event "welcome" {"id": …}. A handshake
// whose query has deny=1 is refused with the error "not allowed".
//
// Control (plain HTTP on the control port):
//   GET  /log          the events received: [{event, args, transport}]
//   GET  /connections  the connections so far: [{id, transport, acceptEncoding, query}]
//   GET  /clients      the sockets connected now: [{id, transport}]
//   POST /emit         {"event": …, "args": [...]}: sent to every socket
//   POST /restart      {"downMs": N}: every connection is dropped, the port
//                      closed, and opened again N ms later
'use strict';

const http = require('http');
const fs = require('fs');
const { Server } = require('socket.io');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const host = args.host || '127.0.0.1';
const path = args.path || '/socket.io';
const transports = args.transports === 'polling' ? ['polling']
  : args.transports === 'websocket' ? ['websocket'] : ['polling', 'websocket'];

const log = [];
const connections = [];
let io = null;
let httpServer = null;
let port = Number(args.port || 0);

function start(cb) {
  httpServer = http.createServer();
  const options = { path, transports, serveClient: false };
  if (args['ping-interval']) options.pingInterval = Number(args['ping-interval']);
  if (args['ping-timeout']) options.pingTimeout = Number(args['ping-timeout']);
  io = new Server(httpServer, options);
  io.use((socket, next) => {
    if (socket.handshake.query.deny === '1') return next(new Error('not allowed'));
    return next();
  });
  io.on('connection', (socket) => {
    connections.push({
      id: socket.id,
      transport: socket.conn.transport.name,
      acceptEncoding: socket.handshake.headers['accept-encoding'] || null,
      query: socket.handshake.query,
    });
    socket.emit('welcome', { id: socket.id });
    socket.onAny((event, ...rest) => {
      let ack = null;
      if (rest.length > 0 && typeof rest[rest.length - 1] === 'function') ack = rest.pop();
      log.push({ event, args: rest, transport: socket.conn.transport.name });
      switch (event) {
        case 'echo':
          socket.emit('echo', ...rest);
          if (ack) ack(...rest);
          break;
        case 'ack':
          if (ack) ack(...rest);
          break;
        case 'slow-ack':
          if (ack) setTimeout(() => ack({ late: true, args: rest }), 1000);
          break;
        case 'binary':
          socket.emit('binary', Buffer.from([0, 1, 2]), { nested: Buffer.from('hi') });
          if (ack) ack('ok');
          break;
        case 'kick':
          socket.disconnect(true);
          break;
        default:
          if (ack) ack('ok');
      }
    });
  });
  httpServer.listen(port, host, () => {
    port = httpServer.address().port;
    if (cb) cb();
  });
}

function body(req, cb) {
  let text = '';
  req.on('data', (c) => { text += c; });
  req.on('end', () => {
    try {
      cb(text ? JSON.parse(text) : {});
    } catch (e) {
      cb({});
    }
  });
}

const control = http.createServer((req, res) => {
  const reply = (status, value) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(value));
  };
  if (req.method === 'GET' && req.url === '/log') return reply(200, log);
  if (req.method === 'GET' && req.url === '/connections') return reply(200, connections);
  if (req.method === 'GET' && req.url === '/clients') {
    const now = [];
    if (io) io.sockets.sockets.forEach((s) => now.push({ id: s.id, transport: s.conn.transport.name }));
    return reply(200, now);
  }
  if (req.method === 'POST' && req.url === '/emit') {
    return body(req, (b) => {
      io.emit(b.event, ...(b.args || []));
      reply(200, { ok: true });
    });
  }
  if (req.method === 'POST' && req.url === '/restart') {
    return body(req, (b) => {
      const down = Number(b.downMs || 500);
      const old = io;
      io = null;
      // Every engine connection is cut (no Socket.IO goodbye): the clients
      // see their transport close, as when a server process goes away.
      old.engine.clients && Object.values(old.engine.clients).forEach((c) => c.close());
      old.close(() => {
        setTimeout(() => start(() => {}), down);
      });
      reply(200, { ok: true });
    });
  }
  return reply(404, { error: 'no such control' });
});

start(() => {
  control.listen(0, host, () => {
    fs.writeFileSync(args.ready, `${host} ${port} ${control.address().port}`);
  });
});
