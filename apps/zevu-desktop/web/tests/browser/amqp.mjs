// A minimal AMQP 0-9-1 client for the browser tests and benches: it logs in
// (PLAIN), opens one channel and either consumes from a queue without
// acknowledging, so the broker lists a connection, a channel and a consumer
// the page can show and close (`closed` resolves when the server ends the
// connection), or publishes many messages to a queue over that one
// connection.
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
function frame(type, channel, payload) {
  return Buffer.concat([Buffer.from([type]), u16(channel), u32(payload.length), payload, Buffer.from([FRAME_END])]);
}
function method(channel, cls, id, args) {
  return frame(1, channel, Buffer.concat([u16(cls), u16(id), ...args]));
}
const u64 = (v) => {
  const b = Buffer.alloc(8);
  b.writeBigUInt64BE(BigInt(v));
  return b;
};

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

/**
 * Publishes `count` persistent messages to `queue` through the default
 * exchange over one connection; message i (from 0) carries `body(i)` and
 * the timestamp `firstSecond + i` (seconds), so the messages' times follow
 * their order in the queue (none with `timestamp` false). Resolves once the server has answered the
 * connection's close, that is after it took every message.
 */
export function publish({ host, port, user, password, queue, count, body, firstSecond = 1_700_000_000, timestamp = true, name = 'zevu-bench-publisher' }) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), host);
    let buf = Buffer.alloc(0);
    let frameMax = 131072;
    let done = false;
    const fail = (e) => {
      if (!done) {
        done = true;
        reject(e);
      }
      socket.destroy();
    };
    socket.on('error', fail);
    socket.on('close', () => fail(new Error('AMQP connection closed before the messages were taken')));
    socket.on('connect', () => socket.write(Buffer.from('AMQP\x00\x00\x09\x01', 'latin1')));
    const sendAll = () => {
      // delivery-mode (bit 12) and timestamp (bit 6) set; with `timestamp` false, no timestamp.
      const flags = (1 << 12) | (timestamp ? 1 << 6 : 0);
      const parts = [];
      for (let i = 0; i < count; i++) {
        const b = Buffer.from(body(i), 'utf8');
        if (b.length + 8 > frameMax) throw new Error(`message ${i} does not fit one frame`);
        parts.push(method(1, 60, 40, [u16(0), shortstr(''), shortstr(queue), Buffer.from([0])]));
        const props = timestamp ? [Buffer.from([2]), u64(firstSecond + i)] : [Buffer.from([2])];
        parts.push(frame(2, 1, Buffer.concat([u16(60), u16(0), u64(b.length), u16(flags), ...props])));
        parts.push(frame(3, 1, b));
        if (parts.length >= 3000) socket.write(Buffer.concat(parts.splice(0)));
      }
      if (parts.length) socket.write(Buffer.concat(parts));
      socket.write(method(0, 10, 50, [u16(200), shortstr('done'), u16(0), u16(0)]));
    };
    socket.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      while (buf.length >= 8) {
        const size = buf.readUInt32BE(3);
        if (buf.length < size + 8) return;
        const type = buf[0];
        const payload = buf.subarray(7, 7 + size);
        buf = buf.subarray(size + 8);
        if (type !== 1) continue;
        const key = `${payload.readUInt16BE(0)}.${payload.readUInt16BE(2)}`;
        if (key === '10.10') {
          socket.write(method(0, 10, 11, [table({ connection_name: name }), shortstr('PLAIN'), longstr(`\0${user}\0${password}`), shortstr('en_US')]));
        } else if (key === '10.30') {
          const channelMax = payload.readUInt16BE(4);
          frameMax = payload.readUInt32BE(6) || frameMax;
          socket.write(method(0, 10, 31, [u16(channelMax), u32(frameMax), u16(0)]));
          socket.write(method(0, 10, 40, [shortstr('/'), shortstr(''), Buffer.from([0])]));
        } else if (key === '10.41') {
          socket.write(method(1, 20, 10, [shortstr('')]));
        } else if (key === '20.11') {
          try {
            sendAll();
          } catch (e) {
            fail(e);
          }
        } else if (key === '10.51') {
          done = true;
          socket.destroy();
          resolve();
        } else if (key === '10.50' || key === '20.40') {
          fail(new Error(`the server closed the ${key === '10.50' ? 'connection' : 'channel'}: ${payload.subarray(7, 7 + payload[6]).toString()}`));
        }
      }
    });
  });
}
