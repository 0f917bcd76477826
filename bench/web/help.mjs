// See bench/web/run. Opening times of the help area's screens: the built
// pages against the backend on loopback. "Вопросы и ответы" opens by the
// header's question-mark link from the dashboard; the not-found and the
// refusal page by the router's own history step (what a link inside the
// interface does), since nothing in the interface links to them. None of
// them reads the backend; the not-found page draws its animation from the
// asset set (read once, as for a user). The time runs in the page from the
// click to the second animation frame after the screen's content is there.
// The first round loads the screens' code and is not counted; the reference
// is the user menu opening (a small menu that reads nothing).
import { measureOpenings, opening } from './_openings.mjs';

const DASHBOARD = '[data-screen="dashboard"]';
// Each: what opens it (a click, or a step of the router's history) and what shows it is drawn.
const SCREENS = [
  { id: 'faq', open: 'a.zevu-faq-link', shown: '[data-screen="faq"] .zevu-faq-half:nth-child(2) .ant-collapse-item:nth-child(27)' },
  { id: 'not-found', open: { route: '/ui/no/such/page' }, shown: '.zevu-not-found-cat svg path' },
  { id: 'forbidden', open: { route: '/ui/403' }, shown: '[data-screen="forbidden"] .zevu-refusal-title' },
  { id: 'reference', open: 'button.zevu-user-menu', shown: '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu' },
];

// Each screen from the dashboard.
async function round(page) {
  const times = {};
  for (const s of SCREENS) {
    await opening(page, 'a[data-menu="/"]', DASHBOARD);
    await page.keyboard.press('Escape');
    times[s.id] = await opening(page, s.open, s.shown);
  }
  return times;
}

await measureOpenings({
  title: 'Help pages',
  setting: 'backend on loopback',
  screens: SCREENS,
  round,
  async start(page, { origin }) {
    await page.goto(`${origin}/`);
    await page.locator(DASHBOARD).waitFor({ timeout: 60000 });
  },
});
