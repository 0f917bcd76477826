// The profile picture dialog on the test-only page tests/pages/avatar.html
// (the profile page keeps its button hidden while the backend stores no
// pictures), in chromium against the real backend: a 6 MB picture and a
// picture of another type are refused before anything is sent; a small one
// is cut to a square and sent as its two sizes, and the backend's answer is
// shown. Screenshots go to ZEVU_ARTEFACTS.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { buildTestPages } from './pages.mjs';

const pages = buildTestPages();
process.env.ZEVU_WEB_DIST = pages.dir;
const { artefacts, assert, check, checkAccessibility, finish, launchBrowser, LIMIT, startBackend, startPageServer, toast, waitFor } = await import('./harness.mjs');

// A grey picture of w × h pixels.
function png(name, w, h) {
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
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  const raw = Buffer.alloc((w + 1) * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) raw[y * (w + 1) + 1 + x] = (x * 3 + y * 5) % 256;
  const buffer = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
  return { name, mimeType: 'image/png', buffer };
}

async function main() {
  mkdirSync(artefacts, { recursive: true });
  const backend = await startBackend();
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, null, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const sent = () => seen.filter((s) => s.startsWith('POST /core/avatar')).length;
  const dialog = page.locator('.zevu-avatar-dialog');
  const chooser = dialog.locator('input[type="file"]');

  try {
    await check('a 6 MB picture is refused with its size, and nothing is sent', async () => {
      await page.goto(`${origin}/tests/pages/avatar.html`);
      await page.locator('#open-avatar').click();
      await dialog.locator('.ant-modal-title', { hasText: 'Загрузка фото профиля' }).waitFor({ timeout: LIMIT });
      await dialog.getByRole('button', { name: 'Выберите фото' }).waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'profile-avatar-empty');
      await chooser.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(6 * 1000 * 1000, 1) });
      const shown = await toast(page, 'Размер файла превышает 5 МБ. Текущий размер: 5.72 МБ', { kind: 'error' });
      assert(shown.includes('Ошибка'), 'the toast has no title "Ошибка"');
      assert((await chooser.inputValue()) === '', 'the chooser keeps the refused file');
      assert((await dialog.locator('.ReactCrop').count()) === 0, 'the refused picture is shown');
      assert(await dialog.getByRole('button', { name: 'Загрузить фото' }).isDisabled(), '"Загрузить фото" is enabled');
      assert(sent() === 0, 'a picture was sent');
    });

    await check('a picture of another type is refused with the allowed formats', async () => {
      await chooser.setInputFiles({ name: 'scan.bmp', mimeType: 'image/bmp', buffer: Buffer.alloc(1000, 1) });
      await toast(page, 'Неподдерживаемый тип файла. Разрешенные форматы: image/jpeg, image/png, image/gif, image/webp', { kind: 'error' });
      assert(sent() === 0, 'a picture was sent');
    });

    await check('a small picture gets a square frame and its preview; the upload sends both sizes and shows the backend’s answer', async () => {
      await chooser.setInputFiles(png('me.png', 400, 300));
      await dialog.locator('.ReactCrop__crop-selection').waitFor({ timeout: LIMIT });
      const frame = await dialog.locator('.ReactCrop__crop-selection').boundingBox();
      assert(frame && Math.abs(frame.width - frame.height) < 2 && Math.abs(frame.width - 200) < 2, `frame ${JSON.stringify(frame)}`);
      await waitFor('the preview drawn', () => dialog.locator('.zevu-avatar-preview canvas').evaluate((c) => c.width === 200), LIMIT);
      await checkAccessibility(page, 'profile-avatar');
      await page.screenshot({ path: join(artefacts, 'profile-avatar.png') });
      await dialog.getByRole('button', { name: 'Загрузить фото' }).click();
      await waitFor('the picture sent', () => sent() === 1, LIMIT);
      const body = bodies.get(seen.find((s) => s.startsWith('POST /core/avatar'))) ?? '';
      assert(/name="large"; filename="cropped-me.png"/.test(body) && /name="small"; filename="cropped-me.png"/.test(body), 'the two parts are not there');
      // The backend stores no pictures yet: its refusal is shown, and the dialog closes.
      await toast(page, '', { kind: 'error' });
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    assert(errors.length === 0, `page errors: ${errors.join('\n')}`);
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    pages.cleanup();
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
