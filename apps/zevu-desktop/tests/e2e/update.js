// Run B: check, a tampered package refused, the good one downloaded with
// progress, installed, and the program relaunched. __PEER__ and __SIZE__
// are put in by the test.
(async () => {
  const PEER = '__PEER__';
  const SIZE = Number('__SIZE__');
  const { log, call, text, step } = E2E;
  if (!window.__ZEVU_SHELL__ || location.pathname !== '/index.html') return;

  const offer = await call('plugin:updater|check', {}).catch((e) => ({ error: text(e) }));
  log('update offered', offer && offer.version === '5.2634.0' && offer.currentVersion === '5.2633.15' && offer.body === 'Исправления',
    JSON.stringify(offer));
  if (!offer || !offer.rid) return;
  let n = 0;
  const download = async () => {
    const event = `e2e-download-${++n}`;
    const events = [];
    const stop = window.__ZEVU_SHELL__.listen(event, (e) => events.push(e));
    try {
      return { bytesRid: await call('plugin:updater|download', { rid: offer.rid, event }), events };
    } catch (e) {
      return { error: text(e), events };
    } finally {
      stop();
    }
  };
  const tampered = await download();
  log('tampered package refused', !!tampered.error && tampered.error.includes('signature does not verify') &&
    !tampered.events.some((e) => e.event === 'Finished'), tampered.error);

  // The server now serves the package that was signed.
  const swap = await call('plugin:http|fetch', { clientConfig: { method: 'POST', url: `${PEER}/swap?name=package.bin&from=package.good`, headers: [] } });
  await call('plugin:http|fetch_send', { rid: swap });
  await call('plugin:resources|close', { rid: swap });

  const good = await download();
  await step('download with progress', async () => {
    const started = good.events[0];
    const progress = good.events.filter((e) => e.event === 'Progress');
    const sum = progress.reduce((s, e) => s + e.data.chunkLength, 0);
    const last = good.events[good.events.length - 1];
    return [!good.error && started?.event === 'Started' && started.data.contentLength === SIZE && sum === SIZE &&
      progress.length > 0 && last?.event === 'Finished', `${good.error ?? ''} ${good.events.length} events, ${sum} of ${SIZE}`];
  });
  if (good.error) return;
  await step('install', async () => [(await call('plugin:updater|install', { rid: offer.rid, bytesRid: good.bytesRid })) === null, '']);
  console.log('E2E relaunching');
  call('relaunch_after_update', {}).catch((e) => log('relaunch', false, text(e)));
})();
