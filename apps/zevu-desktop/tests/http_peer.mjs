// A loopback HTTP server for the shell's HTTP client and updater tests. It
// binds port 0 on 127.0.0.1 and prints "listening <port>" once it accepts.
//
//   node http_peer.mjs [--dir <folder served under /files/>]
//
//   /slow?chunks=N&delay=MS&size=B  chunked body: N chunks of B bytes ("chunk-<i>" padded with "."), MS apart
//   /echo                           JSON {method, url, headers, body} of the request
//   /redirect?to=URL&status=S       answers S (302) with Location: URL
//   /loop?n=K                       redirects to /loop?n=K+1 for ever
//   /hang                           reads the request and never answers
//   /stall                          sends the head and one chunk, then nothing
//   /page.html                      a plain page of this origin
//   /files/NAME                     a file of --dir, with its length
//   /log                            the requests seen so far, one "METHOD URL" a line
//   /swap?name=A&from=B             copies B over A in --dir
//   /v1/chat/completions?id=S       a language model's streamed answer (server-sent events): the
//                                   first delta at once, the rest once /release?id=S is asked for;
//                                   "POST <url> <authorization> <model>" and, when the client hangs
//                                   up first, "closed early S" go to /log
//   /release?id=S                   lets stream S go on
import { copyFileSync, readFileSync, existsSync, statSync } from 'node:fs';
import http from 'node:http';
import { join, normalize } from 'node:path';

const args = process.argv.slice(2);
const dir = args.includes('--dir') ? args[args.indexOf('--dir') + 1] : null;
const seen = [];
const held = new Set();
const waiting = new Map(); // stream id -> what sends its rest

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://peer');
  seen.push(`${req.method} ${req.url}`);
  const body = [];
  req.on('data', (d) => body.push(d));
  req.on('end', () => {
    const q = url.searchParams;
    switch (url.pathname) {
      case '/slow': {
        const chunks = Number(q.get('chunks') ?? 3);
        const delay = Number(q.get('delay') ?? 200);
        const size = Number(q.get('size') ?? 0);
        res.writeHead(200, { 'Content-Type': 'text/plain', 'X-Peer': 'slow' });
        let i = 0;
        const next = () => {
          if (res.destroyed) return;
          if (i === chunks) return res.end();
          const text = `chunk-${i++}\n`;
          res.write(size > text.length ? text.padEnd(size - 1, '.') + '\n' : text);
          setTimeout(next, delay);
        };
        next();
        return;
      }
      case '/echo': {
        const text = JSON.stringify({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(body).toString() });
        res.writeHead(200, { 'Content-Type': 'application/json' });
        return res.end(text);
      }
      case '/redirect':
        res.writeHead(Number(q.get('status') ?? 302), { Location: q.get('to') ?? '/' });
        return res.end();
      case '/loop':
        res.writeHead(302, { Location: `/loop?n=${Number(q.get('n') ?? 0) + 1}` });
        return res.end();
      case '/hang':
        held.add(res);
        return;
      case '/stall':
        res.writeHead(200, { 'Content-Type': 'text/plain' });
        res.write('first\n');
        held.add(res);
        return;
      case '/page.html':
        res.writeHead(200, { 'Content-Type': 'text/html' });
        return res.end('<!doctype html><title>remote page</title><p>a page of another origin</p>');
      case '/swap': {
        const inDir = (n) => normalize(join(dir ?? '/nonexistent', n));
        const [to, from] = [inDir(q.get('name') ?? ''), inDir(q.get('from') ?? '')];
        if (!dir || !to.startsWith(normalize(dir)) || !from.startsWith(normalize(dir)) || !existsSync(from)) {
          res.writeHead(400);
          return res.end('bad swap');
        }
        copyFileSync(from, to);
        res.writeHead(200);
        return res.end('swapped');
      }
      case '/v1/chat/completions': {
        const id = q.get('id') ?? '';
        let model = '';
        try {
          model = JSON.parse(Buffer.concat(body).toString()).model ?? '';
        } catch {}
        seen.push(`POST ${req.url} ${req.headers.authorization ?? '-'} ${model}`);
        res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
        const event = (text) => res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`);
        event('Привет');
        let ended = false;
        res.on('close', () => {
          if (!ended) seen.push(`closed early ${id}`);
          waiting.delete(id);
        });
        waiting.set(id, () => {
          for (const w of [' из', ' потока']) event(w);
          res.write('data: [DONE]\n\n');
          ended = true;
          res.end();
        });
        return;
      }
      case '/release': {
        const go = waiting.get(q.get('id') ?? '');
        res.writeHead(go ? 200 : 404, { 'Content-Type': 'text/plain' });
        res.end(go ? 'released' : 'no such stream');
        go?.();
        return;
      }
      case '/log':
        res.writeHead(200, { 'Content-Type': 'text/plain' });
        return res.end(seen.join('\n') + '\n');
      default:
        if (dir && url.pathname.startsWith('/files/')) {
          const file = normalize(join(dir, decodeURIComponent(url.pathname.slice('/files/'.length))));
          if (file.startsWith(normalize(dir)) && existsSync(file) && statSync(file).isFile()) {
            const data = readFileSync(file);
            res.writeHead(200, { 'Content-Length': data.length, 'Content-Type': 'application/octet-stream' });
            return res.end(data);
          }
        }
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        return res.end('not found');
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  console.log(`listening ${server.address().port}`);
});
const stop = () => {
  for (const r of held) r.destroy();
  server.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
// Ends with the test that started it.
process.stdin.on('end', stop);
process.stdin.resume();
