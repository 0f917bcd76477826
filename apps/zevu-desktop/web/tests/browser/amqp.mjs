// A minimal AMQP 0-9-1 client for the browser tests: it logs in (PLAIN),
// opens one channel and consumes from a queue without acknowledging, so the
// broker lists a connection, a channel and a consumer the page can show
// and close. `closed` resolves when the server ends the connection.
import net from 'node:net';

const FRAME_END = 0xce;

function shortstr(s) {
  const b = Buffer.from(s, 'utf8');
  return Buffer.concat([Buffer.from([b.length]), b]);
}
function longstr(s) {
  const b = Buffer.from(s, 'utf8');
  const n = Buffer.alloc(4);
  n.writeUInt32BE(b.length);
  return Buffer.concat([n, b]);
}
const u16 = (v) => {
  const b = Buffer.alloc(2);
  b.writeUInt16BE(v);
  return b;
};
const u32 = (v) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(v);
  return b;
};
/** A field table of long-string values. */
function table(entries) {
  const body = Buffer.concat(Object.entries(entries).map(([k, v]) => Buffer.concat([shortstr(k), Buffer.from('S'), longstr(v)])));
  return Buffer.concat([u32(body.length), body]);
}
function method(channel, cls, id, args) {
  const payload = Buffer.concat([u16(cls), u16(id), ...args]);
  return Buffer.concat([Buffer.from([1]), u16(channel), u32(payload.length), payload, Buffer.from([FRAME_END])]);
}

/** Connects, consumes from `queue` and resolves once the consumer is registered. */
export function consume({ host, port, user, password, queue, name = 'zevu-browser-test' }) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), host);
    let buf = Buffer.alloc(0);
    let done = false;
    let closedResolve;
    const closed = new Promise((r) => (closedResolve = r));
    const fail = (e) => {
      if (!done) {
        done = true;
        reject(e);
      }
      socket.destroy();
    };
    socket.on('error', fail);
    socket.on('close', () => {
      closedResolve();
      if (!done) fail(new Error('AMQP connection closed during the handshake'));
    });
    socket.on('connect', () => socket.write(Buffer.from('AMQP\x00\x00\x09\x01', 'latin1')));
    socket.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      while (buf.length >= 8) {
        const size = buf.readUInt32BE(3);
        if (buf.length < size + 8) return;
        const type = buf[0];
        const payload = buf.subarray(7, 7 + size);
        buf = buf.subarray(size + 8);
        if (type !== 1) continue;
        const cls = payload.readUInt16BE(0);
        const id = payload.readUInt16BE(2);
        const key = `${cls}.${id}`;
        if (key === '10.10') {
          socket.write(method(0, 10, 11, [table({ connection_name: name }), shortstr('PLAIN'), longstr(`\0${user}\0${password}`), shortstr('en_US')]));
        } else if (key === '10.30') {
          const channelMax = payload.readUInt16BE(4);
          const frameMax = payload.readUInt32BE(6);
          socket.write(method(0, 10, 31, [u16(channelMax), u32(frameMax), u16(0)]));
          socket.write(method(0, 10, 40, [shortstr('/'), shortstr(''), Buffer.from([0])]));
        } else if (key === '10.41') {
          socket.write(method(1, 20, 10, [shortstr('')]));
        } else if (key === '20.11') {
          socket.write(method(1, 60, 20, [u16(0), shortstr(queue), shortstr(`${name}-consumer`), Buffer.from([0]), u32(0)]));
        } else if (key === '60.21') {
          done = true;
          resolve({ name, localPort: socket.localPort, closed, close: () => socket.destroy() });
        } else if (key === '10.50') {
          // The server closes the connection: answer Close-Ok.
          socket.write(method(0, 10, 51, []));
          if (!done) fail(new Error(`AMQP connection refused: ${payload.subarray(7, 7 + payload[6]).toString()}`));
        }
      }
    });
  });
}
