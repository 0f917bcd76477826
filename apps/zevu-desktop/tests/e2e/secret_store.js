// The AI provider keys in the desktop's secret store: the main window keeps,
// reads and forgets a key through the shell's commands (run A, with a
// Secret Service), or is told the store's own words when none is reached
// (run B). __KEY__ and __RUN__ are put in by the test.
(async () => {
  if (!window.__ZEVU_SHELL__ || location.pathname !== '/index.html') return;
  const { log, call, text, refused, step } = E2E;
  const KEY = '__KEY__';
  if ('__RUN__' === 'B') {
    await step('no secret service: the store says so', async () => {
      try {
        await call('get_ai_key', { providerId: 'p1' });
        return [false, 'a key was read without a Secret Service'];
      } catch (e) {
        return [text(e).includes("the desktop's secret store did not give the key"), text(e)];
      }
    });
    console.log('E2E secret store done');
    return;
  }
  await step('keep a key', async () => [(await call('set_ai_key', { providerId: 'p1', key: KEY })) === null, '']);
  await step('read it back', async () => {
    const v = await call('get_ai_key', { providerId: 'p1' });
    return [v === KEY, String(v)];
  });
  await step('another provider has none', async () => {
    const v = await call('get_ai_key', { providerId: 'p2' });
    return [v === null, String(v)];
  });
  await refused('a key command without its provider', 'set_ai_key', { key: KEY }, 'invalid args');
  await refused('a key command without its key', 'set_ai_key', { providerId: 'p1' }, 'invalid args');
  await step('forget a key', async () => {
    await call('set_ai_key', { providerId: 'p3', key: `${KEY}-3` });
    const kept = await call('get_ai_key', { providerId: 'p3' });
    await call('delete_ai_key', { providerId: 'p3' });
    const left = await call('get_ai_key', { providerId: 'p3' });
    return [kept === `${KEY}-3` && left === null, `${kept} then ${left}`];
  });
  await step('an empty key forgets it too', async () => {
    await call('set_ai_key', { providerId: 'p4', key: 'sk-short-lived-0001' });
    await call('set_ai_key', { providerId: 'p4', key: '' });
    const left = await call('get_ai_key', { providerId: 'p4' });
    return [left === null, String(left)];
  });
  console.log('E2E secret store done');
})();
