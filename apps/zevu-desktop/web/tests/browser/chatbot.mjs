// A fake of the chat bot's HTTP interface for the browser tests (nothing
// real can stand in for it on a test machine): it answers every call
// "<base>/bot<token>/<method>" as a successful one and keeps what it got,
// the method, the chat, the text or caption and the names of the files.
import http from 'node:http';

function fields(type, body) {
  const out = { files: [] };
  if (type.startsWith('application/x-www-form-urlencoded')) {
    for (const [k, v] of new URLSearchParams(body.toString('utf8'))) out[k] = v;
    return out;
  }
  const boundary = /boundary=("?)([^";]+)\1/.exec(type)?.[2];
  if (!boundary) return out;
  for (const part of body.toString('latin1').split(`--${boundary}`)) {
    const head = /^\r\n([\s\S]*?)\r\n\r\n([\s\S]*)\r\n$/.exec(part);
    if (!head) continue;
    const name = /name="([^"]*)"/.exec(head[1])?.[1];
    const file = /filename="([^"]*)"/.exec(head[1])?.[1];
    if (file !== undefined) out.files.push({ field: name, name: file, size: head[2].length });
    else if (name) out[name] = Buffer.from(head[2], 'latin1').toString('utf8');
  }
  return out;
}

/** Starts the fake on a free loopback port: `url` is the base to configure, `calls` what it received. */
export function startChatBot() {
  const calls = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const m = /^\/bot([^/]+)\/(\w+)$/.exec(new URL(req.url, 'http://x').pathname);
      if (!m) {
        res.writeHead(404, { 'Content-Type': 'application/json' });
        return res.end('{"ok":false,"description":"Not Found"}');
      }
      calls.push({ token: m[1], method: m[2], ...fields(req.headers['content-type'] ?? '', Buffer.concat(chunks)) });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ ok: true, result: { message_id: calls.length } }));
    });
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}`, calls, close: () => new Promise((r) => server.close(r)) }),
    ),
  );
}
