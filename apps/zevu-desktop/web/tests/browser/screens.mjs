// Reaching another screen of the interface without loading it again. A load
// of the interface costs about a second of the browser's processor time (its
// scripts read and compiled, the frame drawn, the frame's reads): a program
// that opens a few dozen screens of one broker spends most of that on loads
// that show nothing a screen of the running interface would not.
//
// openScreen() loads the interface the first time and after that goes to the
// address as the interface's own links and the browser's history do: through
// its router. On the way it passes the broker's empty section, so that the
// screen is made anew (its own state gone, its reads started again where the
// interface keeps no answer for them). The answers the interface keeps
// between screens stay: a check that needs them read again, one that changes
// the backend behind a screen it has shown, or one about what a first visit
// shows, loads the page instead.
import { closeNotices, LIMIT, passToasts } from './harness.mjs';

/** The address of the broker's empty section an address of its pages lies under (…/ui/brokers/<family>/<name>). */
function sectionOf(url) {
  const u = new URL(url);
  const m = /^\/ui\/brokers\/[^/]+\/[^/]+/.exec(u.pathname);
  if (!m) throw new Error(`openScreen: ${url} is no address of a broker's pages`);
  return `${u.origin}${m[0]}`;
}

/** Goes to `url` (an address of this origin) through the interface's router, as the browser's history does. */
async function route(page, url) {
  await page.evaluate((to) => {
    const idx = (window.history.state?.idx ?? 0) + 1;
    window.history.pushState({ usr: null, key: Math.random().toString(36).slice(2, 10), idx }, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, url);
  // The screen may put its defaults into the address at once: the path is what is waited for.
  const { pathname } = new URL(url);
  await page.waitForURL((u) => u.pathname === pathname, { timeout: LIMIT });
}

/** Whether `page` holds a running interface of the origin of `url`. */
async function running(page, url) {
  return page
    .evaluate((origin) => location.origin === origin && location.pathname.startsWith('/ui/') && (document.getElementById('root')?.childElementCount ?? 0) > 0, new URL(url).origin)
    .catch(() => false);
}

/**
 * Opens `url`, an address of the interface, in `page`: loaded when the page
 * holds no running interface of this origin, otherwise reached through the
 * interface's router. The toasts noted so far are done with and closed, as
 * on a new page. What the interface keeps in memory stays, the state of a
 * screen left and come back to included.
 */
export async function openAt(page, url) {
  if (!(await running(page, url))) {
    await page.goto(url);
    return;
  }
  await passToasts(page);
  await closeNotices(page);
  await route(page, url);
}

/**
 * Opens `url`, an address of a broker's pages, as openAt() does, but by way
 * of the broker's empty section, so that the screen is made anew.
 */
export async function openScreen(page, url) {
  const section = sectionOf(url);
  if (!(await running(page, url))) {
    await page.goto(url);
    return;
  }
  await passToasts(page);
  await closeNotices(page);
  await route(page, section);
  await page.locator('.zevu-family-page[data-section=""] .ant-empty').waitFor({ timeout: LIMIT });
  await route(page, url);
}
