// Shared by the end-to-end page scripts: one console line per row,
// "E2E <row>: ok|FAIL <detail>", which the test reads from the shell's output.
const E2E = (() => {
  const log = (row, ok, detail = '') => console.log(`E2E ${row}: ${ok ? 'ok' : 'FAIL'} ${detail}`);
  const call = (cmd, args) => window.__ZEVU_SHELL__.invoke(cmd, args);
  const text = (e) => (typeof e === 'string' ? e : JSON.stringify(e));
  async function refused(row, cmd, args, expected) {
    try {
      await call(cmd, args);
      log(row, false, 'was allowed');
    } catch (e) {
      log(row, text(e).includes(expected), text(e));
    }
  }
  async function step(row, fn) {
    try {
      const [ok, detail] = await fn();
      log(row, ok, detail);
    } catch (e) {
      log(row, false, `failed: ${text(e)}`);
    }
  }
  const bytes = (b64) => atob(b64);
  return { log, call, text, refused, step, bytes };
})();
