// A GraphQL server with subscriptions over WebSocket, for the live GraphQL
// tests. It speaks both sub-protocols on one path ("/graphql"):
//   "graphql-transport-ws"  through the graphql-ws library;
//   "graphql-ws"            the older protocol (connection_init, start,
//                           data, error, complete, stop, ka,
//                           connection_terminate), written below.
// The schema's subscriptions:
//   counter(from, count, intervalMs): Int   from, from+1, … then completes
//   failing: Int                            1, then a result with an error
//   finite: Int                             1, 2 and completes at once
//   whoami: String                          the authorization header, once
//   blob(size, count): String               count texts of size bytes, at once
// Control, over plain HTTP on the same port:
//   GET  /_fake/state  {"open", "total", "active", "handshakes": [{protocol, headers}]}
//   POST /_fake/drop   ends every WebSocket connection at once (no close frame)
//
//   node graphql_ws_fake.js --host 127.0.0.1 --port 0 --ready FILE
// writes "<host> <port>" to FILE once it listens.
'use strict';

const http = require('http');
const fs = require('fs');
const { WebSocketServer } = require('ws');
const { buildSchema, parse, validate, subscribe, GraphQLError } = require('graphql');
const { useServer } = require('graphql-ws/use/ws');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const schema = buildSchema(`
  type Query { hello: String }
  type Subscription {
    counter(from: Int = 0, count: Int = 1000, intervalMs: Int = 50): Int
    failing: Int
    finite: Int
    whoami: String
    blob(size: Int = 1024, count: Int = 1000): String
  }
`);

const state = { open: 0, total: 0, active: 0, handshakes: [] };

// A source of results: step(i) gives the i-th item ({value}), the end
// ({done: true}) or nothing more until the client stops ({hold: true}).
// Items after the first come every intervalMs. Each source counts as an
// active server-side subscription until it ends, by completion or by the
// client's stop (return() ends it at once, timers included).
function ticker(step, intervalMs) {
  state.active++;
  let ended = false;
  let timer = null;
  let waiting = null;
  let i = 0;
  const end = () => {
    if (ended) return;
    ended = true;
    state.active--;
    if (timer) clearTimeout(timer);
    if (waiting) waiting({ value: undefined, done: true });
    waiting = null;
  };
  return {
    [Symbol.asyncIterator]() { return this; },
    next() {
      if (ended) return Promise.resolve({ value: undefined, done: true });
      return new Promise((resolve) => {
        waiting = resolve;
        const run = () => {
          timer = null;
          const r = step(i++);
          if (r.hold) return;
          waiting = null;
          if (r.done) {
            end();
            resolve({ value: undefined, done: true });
          } else {
            resolve({ value: r.value, done: false });
          }
        };
        if (i === 0) run();
        else if (intervalMs <= 0) setImmediate(run);
        else timer = setTimeout(run, intervalMs);
      });
    },
    return() {
      end();
      return Promise.resolve({ value: undefined, done: true });
    },
  };
}

function rootFor(headers) {
  const whoami = (headers && headers.authorization) || '';
  return {
    counter: ({ from, count, intervalMs }) =>
      ticker((i) => (i < count ? { value: { counter: from + i } } : { done: true }), intervalMs),
    failing: () =>
      ticker((i) => (i === 0 ? { value: { failing: 1 } } : i === 1 ? { value: { failing: new GraphQLError('the counter broke') } } : { hold: true }), 20),
    finite: () => ticker((i) => (i < 2 ? { value: { finite: i + 1 } } : { done: true }), 1),
    whoami: () => ticker((i) => (i === 0 ? { value: { whoami } } : { hold: true }), 1),
    blob: ({ size, count }) => ticker((i) => (i < count ? { value: { blob: 'x'.repeat(size) } } : { done: true }), 0),
  };
}

// buildSchema's subscription fields take their source from the root value
// and resolve each item from the field of the same name; an Error item
// becomes a field error.
function resolveItem(item, _args, _ctx, info) {
  const v = item[info.fieldName];
  if (v instanceof Error) throw v;
  return v;
}

async function startSource(document, variables, headers) {
  return subscribe({ schema, document, variableValues: variables || {}, rootValue: rootFor(headers), fieldResolver: resolveItem });
}

const server = http.createServer((req, res) => {
  if (req.method === 'GET' && req.url === '/_fake/state') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(state));
    return;
  }
  if (req.method === 'POST' && req.url === '/_fake/drop') {
    for (const ws of [...modern.clients, ...older.clients]) ws.terminate();
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end('{}');
    return;
  }
  res.writeHead(404);
  res.end();
});

const modern = new WebSocketServer({ noServer: true, handleProtocols: (p) => (p.has('graphql-transport-ws') ? 'graphql-transport-ws' : false) });
const older = new WebSocketServer({ noServer: true, handleProtocols: (p) => (p.has('graphql-ws') ? 'graphql-ws' : false) });

function count(ws) {
  state.open++;
  state.total++;
  ws.on('close', () => { state.open--; });
}

useServer(
  {
    schema,
    roots: {},
    subscribe: (a) => subscribe({ ...a, fieldResolver: resolveItem }),
    onSubscribe: async (ctx, _id, payload) => {
      const document = parse(payload.query);
      const errors = validate(schema, document);
      if (errors.length > 0) return errors;
      return {
        schema,
        document,
        variableValues: payload.variables || {},
        rootValue: rootFor(ctx.extra.request.headers),
        fieldResolver: resolveItem,
      };
    },
  },
  modern,
);

// The older protocol, one connection.
older.on('connection', (ws) => {
  const ops = new Map();
  const send = (m) => { if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(m)); };
  let ka = null;
  const stopAll = () => {
    for (const it of ops.values()) if (it && it.return) it.return();
    ops.clear();
    if (ka) clearInterval(ka);
  };
  ws.on('close', stopAll);
  ws.on('message', async (data) => {
    let m;
    try {
      m = JSON.parse(String(data));
    } catch (e) {
      send({ type: 'connection_error', payload: { message: 'bad message' } });
      return;
    }
    switch (m.type) {
      case 'connection_init':
        send({ type: 'connection_ack' });
        send({ type: 'ka' });
        ka = setInterval(() => send({ type: 'ka' }), 5000);
        break;
      case 'start': {
        const id = m.id;
        let document;
        try {
          document = parse(m.payload.query);
        } catch (e) {
          send({ type: 'error', id, payload: { message: e.message } });
          return;
        }
        const errors = validate(schema, document);
        if (errors.length > 0) {
          send({ type: 'error', id, payload: errors.map((e) => e.toJSON()) });
          return;
        }
        ops.set(id, null);
        const result = await startSource(document, m.payload.variables, ws.upgradeHeaders);
        if (!ops.has(id)) {
          if (result.return) result.return();
          return;
        }
        if (!result[Symbol.asyncIterator]) {
          send({ type: 'data', id, payload: result });
          send({ type: 'complete', id });
          ops.delete(id);
          return;
        }
        ops.set(id, result);
        for await (const r of result) {
          if (!ops.has(id)) break;
          send({ type: 'data', id, payload: r });
        }
        if (ops.has(id)) {
          send({ type: 'complete', id });
          ops.delete(id);
        }
        break;
      }
      case 'stop': {
        const it = ops.get(m.id);
        ops.delete(m.id);
        if (it && it.return) it.return();
        break;
      }
      case 'connection_terminate':
        ws.close();
        break;
      default:
        break;
    }
  });
});

server.on('upgrade', (req, socket, head) => {
  const offered = String(req.headers['sec-websocket-protocol'] || '').split(',').map((s) => s.trim());
  const target = offered.includes('graphql-transport-ws') ? modern : older;
  const headers = {};
  for (const [k, v] of Object.entries(req.headers)) {
    if (!k.startsWith('sec-websocket') && k !== 'upgrade' && k !== 'connection') headers[k] = v;
  }
  state.handshakes.push({ protocol: offered.join(','), headers });
  target.handleUpgrade(req, socket, head, (ws) => {
    ws.upgradeHeaders = req.headers;
    count(ws);
    target.emit('connection', ws, req);
  });
});

server.listen(Number(args.port || 0), args.host || '127.0.0.1', () => {
  const a = server.address();
  if (args.ready) fs.writeFileSync(args.ready, `${a.address} ${a.port}`);
});
