// See bench/web/run. Opening times of "AI провайдеры", its "Добавить AI
// провайдер" dialog and the assistant's chat drawer: the built pages against
// the backend on loopback, with five providers kept in the page's storage
// and the language-model provider fake of tests/fakes behind the page
// server's "/__ai/proxy/". The settings page opens by its side-menu entry
// from the dashboard; the dialog by "Добавить провайдер"; the drawer by the
// REST editor's assistant button on a conversation of six answers (Markdown
// drawn). The time runs in the page from the click to the second animation
// frame after the screen's content is there. The first round loads the
// screens' code and is not counted; the reference is the user menu opening
// (a small menu that reads nothing).
import { join } from 'node:path';
import { harness, measureOpenings, opening, webDir } from './_openings.mjs';

const { waitFor } = harness;
const { startAiFake } = await import(join(webDir, 'tests/browser/aiFake.mjs'));

const model = (id) => ({ id, supportsAttachments: true, thinkingMode: 'optional', supportedParameters: ['reasoning'] });
const providers = ['openai', 'anthropic', 'openrouter', 'opencode', 'custom'].map((type, i) => ({
  id: `p${i}`, name: `Провайдер ${i + 1}`, type, apiKey: `hidden:${Buffer.from(`sk-bench-key-${i}-0123456789`).toString('base64')}`,
  baseUrl: type === 'custom' ? 'http://127.0.0.1:9/v1' : '', model: 'm-1', defaultModel: 'm-1', maxTokens: 4096, temperature: 0.7,
  isActive: i === 2, createdAt: i, connectionStatus: 'connected', availableModels: Array.from({ length: 12 }, (_, j) => model(`vendor/m-${j}`)),
}));
providers[2].baseUrl = 'https://openrouter.ai/api/v1';

// Each: what opens it, what shows it is drawn, where it starts and how it is left.
const SCREENS = [
  { id: 'settings', from: 'home', click: 'a[data-menu="/ui/ai-settings"]', shown: '[data-screen="ai-settings"] .zevu-ai-card:nth-child(5) .zevu-ai-card-key' },
  // closed by "Отмена": an Escape pressed before the dialog has taken the focus would not reach it
  { id: 'add-dialog', from: 'settings', click: '.zevu-ai-warning .ant-btn-primary', shown: '.zevu-ai-form .ant-steps + .zevu-ai-form-body #ai-key', leave: { button: 'Отмена', in: '.zevu-ai-form' } },
  { id: 'chat-drawer', from: 'request', click: '.zevu-http-param-buttons .zevu-assistant-button', shown: '.zevu-ai-drawer .zevu-ai-row[data-index="11"] .zevu-ai-md p', leave: 'Escape' },
  { id: 'reference', from: 'home', click: 'button.zevu-user-menu', shown: '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu', leave: 'Escape' },
];

// The REST editor's tab of the draft request, where the chat drawer opens.
let requestTab;

/** A draft request with a conversation of six answers. */
async function conversation(page, { origin }) {
  await page.addInitScript((state) => {
    if (!localStorage.getItem('ai-provider-store')) localStorage.setItem('ai-provider-store', JSON.stringify({ version: 4, state }));
  }, { providers, activeProviderId: 'p2' });
  await page.goto(`${origin}/ui/api-client`);
  await page.getByRole('button', { name: 'Новый запрос' }).click();
  await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: /^HTTP$/ }).click();
  await page.locator('.zevu-http-param-buttons .zevu-assistant-button').click();
  const input = page.getByLabel('Сообщение ассистенту');
  for (let i = 0; i < 6; i++) {
    const reply = { protocol: 'rest', contextVariant: 'page', request: { url: `http://orders.test/api/${i}` }, paramsV1: [], explanation: `Ответ **${i}**: адрес \`/api/${i}\` и [описание](https://example.org/${i}).` };
    await input.fill(`say: ${JSON.stringify(reply)}`);
    await input.press('Enter');
    await waitFor(`answer ${i}`, async () => (await page.locator(`.zevu-ai-messages[data-count="${2 * (i + 1)}"] .zevu-ai-row[data-index="${2 * i + 1}"] .zevu-ai-msg-assistant[aria-busy="false"] .zevu-ai-md p`).count()) === 1, 60000);
  }
  await page.keyboard.press('Escape');
  await page.locator('.zevu-ai-drawer .ant-drawer-content').waitFor({ state: 'hidden' });
  requestTab = page.url();
}

/** Goes where a screen opens from (unless the page is there). */
async function from(page, where) {
  if (where === 'home') {
    await page.locator('a[data-menu="/"]').click();
    await page.locator('[data-screen="dashboard"]').waitFor();
  } else if (where === 'settings') {
    if (!page.url().endsWith('/ui/ai-settings')) await page.locator('a[data-menu="/ui/ai-settings"]').click();
    await page.locator('[data-screen="ai-settings"] .zevu-ai-card').first().waitFor();
  } else {
    if (page.url() !== requestTab) await page.locator('a[data-menu="/ui/api-client"]').click();
    await page.locator('.zevu-http-param-buttons .zevu-assistant-button').waitFor();
  }
}

async function round(page) {
  const times = {};
  for (const s of SCREENS) {
    await from(page, s.from);
    times[s.id] = await opening(page, s.click, s.shown);
    if (typeof s.leave === 'string') await page.keyboard.press(s.leave);
    else if (s.leave) await page.locator(s.leave.in).getByRole('button', { name: s.leave.button }).click();
    await page.waitForFunction(() => !document.querySelector('.ant-modal-wrap:not([style*="display: none"]), .ant-drawer-open .zevu-ai-chat, .ant-dropdown:not(.ant-dropdown-hidden)'), null, { timeout: 30000 })
      .catch(async (e) => {
        const left = await page.evaluate(() => [...document.querySelectorAll('.ant-modal-wrap:not([style*="display: none"]), .ant-drawer-open .zevu-ai-chat, .ant-dropdown:not(.ant-dropdown-hidden)')].map((x) => x.outerHTML.slice(0, 200)));
        throw new Error(`${s.id} did not close: ${e.message} ${left.join(' | ')} focus: ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120))}`);
      });
  }
  return times;
}

const fake = await startAiFake();
try {
  await measureOpenings({
    title: 'AI providers and assistant',
    setting: 'backend and provider fake on loopback',
    pageServer: { aiUpstream: { host: fake.host, port: fake.port } },
    screens: SCREENS,
    round,
    start: conversation,
  });
} finally {
  fake.stop();
}
