// Run A: the splash checks for an update and then becomes a page of another
// origin; the main window tries refused calls, saves a file, aborts a
// streamed fetch and sets the unsaved flag; the third window tries the
// updater. __WORK__ and __PEER__ are put in by the test.
(async () => {
  const WORK = '__WORK__';
  const PEER = '__PEER__';
  const { log, call, text, refused, step, bytes } = E2E;

  if (location.origin === PEER) {
    // Another origin: no bridge is published here, so talk to the message
    // handler directly and catch the replies.
    window.__ZEVU_SHELL__ = {
      __reply(id, ok, value) {
        log(`remote ${id}`, !ok, JSON.stringify(value));
      },
    };
    const post = (id, cmd, args) => window.webkit.messageHandlers.zevu.postMessage(JSON.stringify({ id, cmd, args }));
    post(1, 'plugin:http|fetch', { clientConfig: { method: 'GET', url: `${PEER}/echo`, headers: [] } });
    post(2, 'get_app_version', {});
    post(3, 'plugin:updater|check', {});
    return;
  }
  if (!window.__ZEVU_SHELL__) return;

  if (location.pathname === '/loading.html') {
    await step('loading check', async () => {
      const v = await call('get_app_version', {});
      const offer = await call('plugin:updater|check', {});
      if (offer) await call('plugin:resources|close', { rid: offer.rid });
      return [v === '5.2633.15' && offer && offer.version === '5.2634.0', `${v} ${offer && offer.version}`];
    });
    location.href = `${PEER}/page.html`;
    return;
  }

  if (location.pathname === '/probe.html') {
    await refused('third window', 'plugin:updater|check', {}, 'not allowed on window probe');
    return;
  }

  if (location.pathname !== '/index.html') return;
  await refused('ftp scheme', 'plugin:http|fetch', { clientConfig: { method: 'GET', url: 'ftp://127.0.0.1/x', headers: [] } }, 'url not allowed');
  await refused('fs read', 'plugin:fs|read_text_file', { path: '/etc/hostname' }, 'not allowed');
  await refused('fs read_dir', 'plugin:fs|read_dir', { path: '/' }, 'not allowed');
  await refused('fs mkdir', 'plugin:fs|mkdir', { path: `${WORK}/made` }, 'not allowed');
  await refused('write unchosen', 'plugin:fs|write_text_file', { path: `${WORK}/saved.json`, contents: 'early' }, 'forbidden path');

  console.log('E2E save: asking');
  const path = await call('plugin:dialog|save', {
    options: { defaultPath: `${WORK}/saved.json`, filters: [{ name: 'JSON', extensions: ['json'] }] },
  }).catch((e) => `error ${text(e)}`);
  log('save dialog', path === `${WORK}/saved.json`, String(path));
  await step('write chosen', async () => [(await call('plugin:fs|write_text_file', { path, contents: '{"saved":"да"}' })) === null, '']);
  await refused('write again', 'plugin:fs|write_text_file', { path, contents: 'again' }, 'forbidden path');
  await refused('write elsewhere', 'plugin:fs|write_text_file', { path: `${WORK}/other.json`, contents: 'x' }, 'forbidden path');

  await step('fetch aborted mid-body', async () => {
    const rid = await call('plugin:http|fetch', {
      clientConfig: { method: 'GET', url: `${PEER}/slow?chunks=20&delay=1000`, headers: [['Accept', 'text/plain']] },
    });
    const head = await call('plugin:http|fetch_send', { rid });
    const first = await call('plugin:http|fetch_read_body', { rid });
    const pending = call('plugin:http|fetch_read_body', { rid });
    await call('plugin:http|fetch_cancel_body', { rid });
    let outcome;
    try {
      let r = await pending;
      if (!r.done) r = await call('plugin:http|fetch_read_body', { rid });
      outcome = 'the body went on';
    } catch (e) {
      outcome = text(e);
    }
    await call('plugin:resources|close', { rid });
    return [head.status === 200 && bytes(first.data).startsWith('chunk-0\n') && !first.done && outcome.includes('request cancelled'),
      `${head.status} ${JSON.stringify(bytes(first.data))} ${outcome}`];
  });
  // A language model's answer as the assistant asks for it: a POST with a
  // JSON body and a key, read piece by piece while the peer holds the rest.
  const decode = (b64) => new TextDecoder().decode(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
  const deltas = (sse) => sse.split('\n').filter((l) => l.startsWith('data: ') && l !== 'data: [DONE]')
    .map((l) => JSON.parse(l.slice(6)).choices[0].delta.content).join('');
  const ask = async (id) => {
    const body = JSON.stringify({ model: 'e2e-model', stream: true, messages: [{ role: 'user', content: 'Привет' }] });
    const rid = await call('plugin:http|fetch', {
      clientConfig: {
        method: 'POST', url: `${PEER}/v1/chat/completions?id=${id}`,
        headers: [['Content-Type', 'application/json'], ['Accept', 'text/event-stream'], ['Authorization', 'Bearer sk-e2e-0123456789']],
        data: btoa(String.fromCharCode(...new TextEncoder().encode(body))),
      },
    });
    const head = await call('plugin:http|fetch_send', { rid });
    return { rid, head };
  };
  // The page's part of the peer's log, waited for (at most a minute).
  const peerLog = async (want) => {
    for (const end = Date.now() + 60000; Date.now() < end;) {
      const rid = await call('plugin:http|fetch', { clientConfig: { method: 'GET', url: `${PEER}/log`, headers: [] } });
      await call('plugin:http|fetch_send', { rid });
      let all = '';
      for (let r = await call('plugin:http|fetch_read_body', { rid }); ; r = await call('plugin:http|fetch_read_body', { rid })) {
        all += decode(r.data);
        if (r.done) break;
      }
      await call('plugin:resources|close', { rid });
      if (all.includes(want)) return all;
      await new Promise((r) => setTimeout(r, 200));
    }
    return `no "${want}" in the peer's log`;
  };
  const release = async (id) => {
    const rid = await call('plugin:http|fetch', { clientConfig: { method: 'GET', url: `${PEER}/release?id=${id}`, headers: [] } });
    const h = await call('plugin:http|fetch_send', { rid });
    await call('plugin:resources|close', { rid });
    return h.status;
  };
  await step('model answer streamed', async () => {
    const { rid, head } = await ask('s1');
    // the first event is there while the peer still holds the rest
    let sse = '';
    while (!sse.includes('\n\n')) {
      const r = await call('plugin:http|fetch_read_body', { rid });
      if (r.done) break;
      sse += decode(r.data);
    }
    const first = deltas(sse);
    const released = await release('s1');
    for (;;) {
      const r = await call('plugin:http|fetch_read_body', { rid });
      sse += decode(r.data);
      if (r.done) break;
    }
    await call('plugin:resources|close', { rid });
    const type = new Map(head.headers.map(([k, v]) => [k.toLowerCase(), v])).get('content-type');
    const seen = await peerLog('POST /v1/chat/completions?id=s1 ');
    return [head.status === 200 && type === 'text/event-stream' && first === 'Привет' && released === 200 &&
      deltas(sse) === 'Привет из потока' && sse.trimEnd().endsWith('data: [DONE]') && seen.includes('Bearer sk-e2e-0123456789 e2e-model'),
      `${head.status} ${type} first ${JSON.stringify(first)} released ${released} all ${JSON.stringify(deltas(sse))} log ${JSON.stringify(seen.split('\n').filter((l) => l.includes('s1')))}`];
  });
  await step('model answer aborted', async () => {
    const { rid } = await ask('s2');
    const first = await call('plugin:http|fetch_read_body', { rid });
    const pending = call('plugin:http|fetch_read_body', { rid });
    await call('plugin:http|fetch_cancel_body', { rid });
    let outcome;
    try {
      let r = await pending;
      if (!r.done) r = await call('plugin:http|fetch_read_body', { rid });
      outcome = 'the body went on';
    } catch (e) {
      outcome = text(e);
    }
    await call('plugin:resources|close', { rid });
    const seen = await peerLog('closed early s2');
    return [decode(first.data).includes('Привет') && outcome.includes('request cancelled') && seen.includes('closed early s2'),
      `${JSON.stringify(decode(first.data))} ${outcome} ${seen.includes('closed early s2') ? 'closed early' : seen}`];
  });
  await step('open logs folder', async () => [(await call('open_logs_folder', {})) === null, '']);
  await call('set_unsaved_changes', { hasChanges: true });
  log('unsaved flag', (await call('check_unsaved_changes', {})) === true);
  console.log('E2E main ready');
})();
