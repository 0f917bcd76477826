// The language-model provider fake of tests/fakes (ai_provider_fake.js) as
// the browser tests and the bench start it: a Node child on a free loopback
// port, stopped by its pid.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { checkout, LIMIT, waitFor } from './harness.mjs';

export const aiFakeScript = join(checkout, 'tests/fakes/ai_provider_fake.js');

export async function startAiFake() {
  const dir = mkdtempSync(join(tmpdir(), 'zevu-ai-fake-'));
  const ready = join(dir, 'ready');
  const child = spawn(process.execPath, [aiFakeScript, '--host', '127.0.0.1', '--port', '0', '--ready', ready], { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => (err = (err + d).slice(-8192)));
  let exited = null;
  child.on('exit', (c, s) => (exited = c ?? s));
  let port = 0;
  await waitFor('the AI provider fake', async () => {
    if (exited !== null) throw Object.assign(new Error(`the AI provider fake exited (${exited}):\n${err}`), { fatal: true });
    port = Number(readFileSync(ready, 'utf8').split(' ')[1]);
    return port > 0;
  }, LIMIT).catch((e) => {
    child.kill('SIGKILL');
    throw e.fatal ? e : new Error(`the AI provider fake did not start: ${e.message}\n${err}`);
  });
  const url = `http://127.0.0.1:${port}`;
  return {
    host: '127.0.0.1',
    port,
    url,
    /** every request so far */
    async log() {
      return (await fetch(`${url}/_fake/log`)).json();
    },
    async clear() {
      await fetch(`${url}/_fake/log/clear`, { method: 'POST' });
    },
    stop() {
      child.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
