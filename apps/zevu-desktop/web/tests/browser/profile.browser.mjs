// The user menu, the feedback dialog and the profile page in chromium
// against the real backend, whose reviews go to a fake of the chat bot
// (chatbot.mjs): the menu in a browser and inside the shell (a stand-in
// bridge, as updates.browser.mjs has), a review refused without a comment
// and one sent with ten attachments, three of them pasted beside eight; the
// profile shown, edited (the phone through its mask; refused by a new store,
// stored once the store holds the profile tables an older installation
// brings) and reloaded.
// Another user's profile offers sharing templates (a template on a real
// redis-server broker). Screenshots go to ZEVU_ARTEFACTS.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { startChatBot } from './chatbot.mjs';
import {
  artefacts, assert, assertSoon, backendBin, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, startPeers, toast, waitFor,
} from './harness.mjs';

// A small PNG picture (one grey pixel per row), as a file chooser gives it.
function png(name) {
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) {
      c ^= b;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(1, 0);
  ihdr.writeUInt32BE(1, 4);
  ihdr[8] = 8;
  ihdr[9] = 0;
  const buffer = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(Buffer.from([0, 128]))), chunk('IEND', Buffer.alloc(0)),
  ]);
  return { name, mimeType: 'image/png', buffer };
}

// The shell's bridge: the commands the page calls, noted in window.__calls.
const BRIDGE = `
  window.__calls = [];
  window.__ZEVU_SHELL__ = {
    invoke(command, args) {
      window.__calls.push(command);
      if (command === 'get_app_version') return Promise.resolve('5.2633.15');
      return Promise.resolve(null);
    },
    listen() { return () => {}; },
  };`;

// Statements run on the store beside the backend (sqlite3 waits while the backend writes).
function onStore(store, sql) {
  const py = `import sqlite3, sys\nc = sqlite3.connect(sys.argv[1], timeout=60)\nfor s in sys.argv[2:]: c.execute(s)\nc.commit()`;
  const r = spawnSync('/usr/bin/python3', ['-c', py, store, ...sql], { encoding: 'utf8', timeout: 120000 });
  if (r.status !== 0) throw new Error(`changing the store: ${r.stderr || r.error}`);
}

// The profile tables a store moved from an older installation holds (a new store has none).
function addProfileTables(store) {
  onStore(store, [
    'ALTER TABLE users ADD COLUMN profile_id INTEGER',
    'CREATE TABLE contacts (id INTEGER PRIMARY KEY, number TEXT, personal_mail TEXT, corp_mail TEXT, others TEXT)',
    'CREATE TABLE profiles (id INTEGER PRIMARY KEY, name TEXT, surname TEXT, description TEXT, role TEXT, address TEXT, skills TEXT, contacts_id INTEGER, avatar_id INTEGER)',
  ]);
}

const menuEntries = async (page) => {
  // the profile area's menu, not the frame's own shown while the area's loads
  await page.locator('.zevu-user-menu:has(.zevu-user-avatar)').click({ timeout: LIMIT });
  const menu = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu');
  await menu.waitFor({ timeout: LIMIT });
  return menu.locator('.ant-dropdown-menu-item').allInnerTexts();
};

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const bot = await startChatBot();
  const peers = await startPeers(['redis']);
  const backend = await startBackend({ TELEGRAM_BOT_TOKEN: 'test-token', TELEGRAM_BOT_CHAT_ID: '4242', TELEGRAM_BOT_API_URL: bot.url });
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, null, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });

  try {
    await check('in a browser the user menu has "Профиль" first and no "Логи"', async () => {
      await page.goto(`${origin}/ui/brokers`);
      await page.locator('.zevu-user-menu[data-guide-id="user-menu"]').waitFor({ timeout: LIMIT });
      const entries = await menuEntries(page);
      assert(
        JSON.stringify(entries) === JSON.stringify(['Профиль', 'Тема', 'Язык', 'Уведомления', 'Действия', 'Параметры', 'Обратная связь', 'Пройти обучение заново']),
        `entries: ${JSON.stringify(entries)}`,
      );
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'profile-user-menu.png') });
      await checkAccessibility(page, 'profile-user-menu');
    });

    await check('feedback without a comment: the backend refuses it and the dialog keeps what was chosen', async () => {
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Обратная связь' }).click();
      const dialog = page.locator('.zevu-feedback');
      await dialog.locator('.ant-modal-title', { hasText: 'Обратная связь' }).waitFor({ timeout: LIMIT });
      await dialog.getByText('Оцените ваше впечатление от использования ZeVu.').waitFor({ timeout: LIMIT });
      assert(await dialog.getByLabel('Ваш отзыв').evaluate((el) => el === document.activeElement), 'the comment is not focused');
      assert((await dialog.getByRole('radio', { name: 'Нормально' }).getAttribute('aria-checked')) === 'true', 'the rating does not start at "Нормально"');
      // By keyboard: from "Нормально" one step right.
      await dialog.getByRole('radio', { name: 'Нормально' }).focus();
      await page.keyboard.press('ArrowRight');
      await assertSoon(async () => (await dialog.getByRole('radio', { name: 'Хорошо' }).getAttribute('aria-checked')) === 'true', 'the arrow did not choose "Хорошо"');
      await settle(page);
      await checkAccessibility(page, 'profile-feedback');
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'comment is required', { kind: 'error' });
      assert(await dialog.isVisible(), 'the dialog closed on a refusal');
      assert((await dialog.getByRole('radio', { name: 'Хорошо' }).getAttribute('aria-checked')) === 'true', 'the rating was reset');
      assert(bot.calls.length === 0, 'the bot got a refused review');
    });

    await check('eight files and a refused one, then three pasted images: two fit; the review goes with ten files', async () => {
      const dialog = page.locator('.zevu-feedback');
      const kept = dialog.locator('.zevu-feedback-file:not(.zevu-feedback-refused)');
      await dialog.locator('.zevu-feedback-drop input[type="file"]').setInputFiles([
        ...Array.from({ length: 8 }, (_, i) => png(`shot-${i + 1}.png`)),
        { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture') },
      ]);
      await waitFor('eight files', async () => (await kept.count()) === 8, LIMIT);
      await dialog.locator('.zevu-feedback-refused[data-refused="notes.txt"]').waitFor({ timeout: LIMIT });
      await toast(page, 'Файл notes.txt не прикреплён', { kind: 'error' });
      await dialog.getByLabel('Ваш отзыв').evaluate((el) => {
        const data = new DataTransfer();
        for (let i = 0; i < 3; i++) data.items.add(new File([new Uint8Array([137, 80, 78, 71])], `clip-${i}.png`, { type: 'image/png' }));
        el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      });
      await waitFor('ten files', async () => (await kept.count()) === 10, LIMIT);
      const pasted = await dialog.locator('.zevu-feedback-file[data-file^="image-"]').count();
      assert(pasted === 2, `${pasted} pasted images were added`);
      await dialog.getByLabel('Ваш отзыв').fill('Удобный рабочий стол');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'profile-feedback.png') });
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Ваш отзыв отправлен!');
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
      const files = bot.calls.flatMap((c) => c.files);
      assert(files.length === 10, `the bot got ${files.length} files`);
      assert(bot.calls.every((c) => c.token === 'test-token' && c.chat_id === '4242'), 'a call without the chat');
      assert((bot.calls[0].caption ?? '').includes('Удобный рабочий стол'), `first caption: ${bot.calls[0].caption}`);
      // Opened again, the dialog starts afresh.
      await page.locator('.zevu-user-menu:has(.zevu-user-avatar)').click({ timeout: LIMIT });
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Обратная связь' }).click();
      await dialog.locator('.ant-modal-title').waitFor({ timeout: LIMIT });
      assert((await dialog.getByLabel('Ваш отзыв').inputValue()) === '', 'the comment stayed');
      assert((await dialog.locator('.zevu-feedback-file').count()) === 0, 'the files stayed');
      assert((await dialog.getByRole('radio', { name: 'Нормально' }).getAttribute('aria-checked')) === 'true', 'the rating stayed');
      await dialog.getByRole('button', { name: 'Отмена' }).click();
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('the profile: empty values as "-", edited with the phone through its mask, kept on reload', async () => {
      await page.locator('.zevu-user-menu:has(.zevu-user-avatar)').click({ timeout: LIMIT });
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Профиль' }).click();
      await page.waitForURL(/\/ui\/profile$/, { timeout: LIMIT });
      const card = page.locator('.zevu-profile-description');
      await card.getByText('Контактная информация').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-profile-edit', { hasText: 'Изменить профиль' }).waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-profile-picture-edit').count()) === 0, 'the picture button is shown');
      await page.screenshot({ path: join(artefacts, 'profile-empty.png') });
      await checkAccessibility(page, 'profile');
      await page.locator('.zevu-profile-edit').click();
      const dialog = page.locator('.zevu-profile-edit-dialog');
      await dialog.locator('.ant-modal-title', { hasText: 'Изменить профиль' }).waitFor({ timeout: LIMIT });
      await dialog.getByLabel('Имя', { exact: true }).fill('Анна');
      await dialog.getByLabel('Фамилия').fill('Петрова');
      await dialog.getByLabel('Email', { exact: true }).fill('anna@example');
      await dialog.getByText('Электронная почта недействительна').waitFor({ timeout: LIMIT });
      assert(await dialog.getByRole('button', { name: 'Сохранить' }).isDisabled(), 'saved with a bad e-mail');
      await dialog.getByLabel('Email', { exact: true }).fill('anna@example.com');
      const phone = dialog.getByLabel('Мобильный телефон');
      await phone.pressSequentially('8912345');
      await dialog.getByText('Номер телефона недействителен').waitFor({ timeout: LIMIT });
      await phone.pressSequentially('67x89');
      await waitFor('the masked number', async () => (await phone.inputValue()) === '8(912)345-67-89', LIMIT);
      await dialog.getByLabel('Навыки').click();
      await page.locator('.ant-select-item-option', { hasText: 'Kafka' }).click();
      await page.keyboard.press('Escape');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'profile-edit.png') });
      await checkAccessibility(page, 'profile-edit');
      // A new store keeps no profiles: the backend's refusal (404 PROFILE_NOT_FOUND, as for a read) is shown and
      // the dialog keeps what was typed.
      await dialog.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, "Profile for this user doesn't found", { kind: 'error' });
      assert((await dialog.getByLabel('Имя', { exact: true }).inputValue()) === 'Анна', 'the dialog lost what was typed');
      addProfileTables(join(backend.dir, 'main.db'));
      await dialog.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Профиль сохранён');
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
      await page.locator('.zevu-profile-name', { hasText: 'Анна Петрова' }).waitFor({ timeout: LIMIT });
      await page.reload();
      await card.getByText('8(912)345-67-89').waitFor({ timeout: LIMIT });
      await card.getByText('anna@example.com').waitFor({ timeout: LIMIT });
      await card.locator('.ant-tag', { hasText: 'Kafka' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'profile.png') });
    });

    await check('"/ui/profile/abc" shows the user’s own profile', async () => {
      await page.goto(`${origin}/ui/profile/abc`);
      await page.locator('.zevu-profile-name', { hasText: 'Анна Петрова' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-profile-edit', { hasText: 'Изменить профиль' }).waitFor({ timeout: LIMIT });
    });

    await check('"Параметры" in the user menu opens the global parameters drawer', async () => {
      await page.locator('.zevu-user-menu:has(.zevu-user-avatar)').click({ timeout: LIMIT });
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Параметры' }).click();
      const drawer = page.locator('.ant-drawer-content', { hasText: 'Глобальные параметры' });
      await drawer.waitFor({ timeout: LIMIT });
      await settle(page);
      await checkAccessibility(page, 'profile-global-params');
      await drawer.getByRole('button', { name: 'Закрыть' }).last().click();
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('another user’s profile offers "Поделиться шаблоном": the own templates, chosen with a comment, sent to the backend', async () => {
      onStore(join(backend.dir, 'main.db'), ["INSERT INTO users (login) VALUES ('bob')"]);
      const broker = await backend.call('POST', '/core/brokers/management', {
        type: 'REDIS', name: 'share-redis', url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password,
      });
      assert(broker.status === 200, `broker: ${JSON.stringify(broker)}`);
      const made = await backend.call('POST', `/core/templates/share-redis/events?${new URLSearchParams({ brokerType: 'REDIS', templateName: 'shared-template', parent: 'events' })}`, {
        type: 'REDIS', payload: '{"a":1}', headers: {},
      });
      assert(made.status === 200, `template: ${JSON.stringify(made)}`);
      const bob = (await backend.call('GET', '/core/user/all')).body.find((u) => u.login === 'bob');
      await page.goto(`${origin}/ui/profile/${bob.id}`);
      const share = page.locator('.zevu-profile-share', { hasText: 'Поделиться шаблоном' });
      await share.waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-profile-edit').count()) === 0, 'another user’s profile can be edited');
      await share.click();
      const dialog = page.locator('.zevu-share-templates');
      await dialog.locator('.ant-modal-title', { hasText: 'Поделиться шаблоном' }).waitFor({ timeout: LIMIT });
      await dialog.getByText('shared-template').waitFor({ timeout: LIMIT });
      assert(await dialog.getByRole('button', { name: 'Поделиться' }).isDisabled(), '"Поделиться" with no template chosen');
      await dialog.getByText('Выбрать все').click();
      await dialog.locator('.zevu-share-chosen .ant-tag', { hasText: 'shared-template' }).waitFor({ timeout: LIMIT });
      await dialog.getByRole('button', { name: 'Добавить комментарий' }).click();
      await dialog.getByLabel('Комментарий').fill('для тестов');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'profile-share-templates.png') });
      await checkAccessibility(page, 'profile-share-templates');
      await dialog.getByRole('button', { name: 'Поделиться' }).click();
      await waitFor('the share sent', () => seen.some((s) => s.startsWith('POST /core/templates/share/with/bob')), LIMIT);
      const body = JSON.parse(bodies.get(seen.find((s) => s.startsWith('POST /core/templates/share/with/bob'))));
      assert(JSON.stringify(body) === JSON.stringify({ templateIds: [made.body.id], comment: 'для тестов' }), `body: ${JSON.stringify(body)}`);
      // The backend shares no templates with one user yet: its answer is shown and the dialog stays.
      await toast(page, '', { kind: 'error' });
      assert(await dialog.isVisible(), 'the dialog closed on a refusal');
      await dialog.getByRole('button', { name: 'Закрыть' }).click();
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('the picture button stays hidden while the backend refuses every picture', async () => {
      const form = new FormData();
      form.append('large', new Blob([png('a.png').buffer], { type: 'image/jpeg' }), 'a.jpg');
      form.append('small', new Blob([png('a.png').buffer], { type: 'image/jpeg' }), 'a.jpg');
      const r = await fetch(`http://127.0.0.1:${backend.port}/core/avatar`, { method: 'POST', body: form });
      // When this fails the backend stores pictures: show the button (PICTURE_UPLOAD in src/profile/ProfilePage.tsx).
      assert(r.status === 500, `the backend answered ${r.status} to a picture`);
    });

    await check('inside the shell the user menu has "Логи" and no "Профиль"; "Логи" asks the shell', async () => {
      const shell = await browser.context.newPage();
      shell.on('pageerror', (e) => errors.push(String(e)));
      await shell.addInitScript(BRIDGE);
      await shell.goto(`${origin}/`);
      await shell.locator('.zevu-user-menu').waitFor({ timeout: LIMIT });
      const entries = await menuEntries(shell);
      assert(entries.includes('Логи') && !entries.includes('Профиль') && !entries.includes('Выйти'), `entries: ${JSON.stringify(entries)}`);
      await settle(shell);
      await shell.screenshot({ path: join(artefacts, 'profile-user-menu-shell.png') });
      await checkAccessibility(shell, 'profile-user-menu-shell');
      await shell.locator('.ant-dropdown-menu-item', { hasText: 'Логи' }).click();
      await waitFor('open_logs_folder', async () => (await shell.evaluate(() => window.__calls)).includes('open_logs_folder'), LIMIT);
      await shell.close();
    });

    assert(errors.length === 0, `page errors: ${errors.join('\n')}`);
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    await bot.close();
    await peers.close();
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
