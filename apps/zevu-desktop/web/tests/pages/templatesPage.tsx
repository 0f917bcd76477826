// Test-only page (never shipped): the send drawer and the "Шаблоны" tab of
// src/templates/ mounted for one target, so every variant can be driven
// before the family pages that open them exist. The address says what:
//
//   ?variant=kafka-topic&broker=local&name=orders[&parent=...][&templateId=N]
//   &view=drawer   a button "Открыть форму отправки" that opens the drawer
//   &view=tab      the tab (a link "Уйти со страницы" leaves it, for the unsaved-changes question)
//   &view=bench    buttons that open each screen (reference, send, tab, name, chooser), for bench/web/run
//   &theme=dark    the dark theme
//
// window.__open(address) opens another such address as a fresh load would,
// without loading the page and its scripts again.
import { QueryClientProvider } from '@tanstack/react-query';
import { App as AntApp, Button, ConfigProvider, Space } from 'antd';
import { StrictMode, useState, useSyncExternalStore } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, Link, Outlet, RouterProvider } from 'react-router';
import { kitThemeConfig } from '../../src/frame/App';
import { KitStyles } from '../../src/shared/kitStyles';
import { ConfirmHost } from '../../src/shared/confirm';
import { queryClient } from '../../src/frame/queryClient';
import { ToastHost } from '../../src/shared/toast';
import { AREAS } from '../../src/areas';
import { indexAreas } from '../../src/frame/areaIndex';
import { NameDialog, SendDrawer, TemplatesTab, type SendTarget, type VariantId } from '../../src/templates';
import { VariantsProvider } from '../../src/templates/registry';
import { ChooseTemplateDialog } from '../../src/templates/ChooseTemplateDialog';
import '../../src/styles.css';

// The variants the listed families give, as the frame hands them over.
const variants = indexAreas(AREAS).variants;

/** What an address of this page asks for. */
function readAddress(search: string) {
  const q = new URLSearchParams(search);
  const variant: VariantId = variants.of(q.get('variant') ?? undefined)?.id ?? 'kafka-topic';
  const target: SendTarget = { variant, broker: q.get('broker') ?? 'local', name: q.get('name') ?? 'orders', parent: q.get('parent') ?? undefined };
  return { target, view: q.get('view') ?? 'drawer', dark: q.get('theme') === 'dark', templateId: Number(q.get('templateId')) || null };
}
type Address = ReturnType<typeof readAddress>;

// The editors' Monaco, for tests that read what an editor holds.
(window as unknown as { __monaco: () => Promise<unknown> }).__monaco = () => import('../../src/editor/monacoSetup').then((m) => m.monaco);

// What the benchmark forgets before each opening, so that the backend is asked each time.
(window as unknown as { __bench: unknown }).__bench = { forget: () => queryClient.removeQueries({ queryKey: ['templates'] }) };

function DrawerView({ target, templateId }: Address) {
  const [open, setOpen] = useState(false);
  return (
    <div style={{ padding: 16 }}>
      <Button type="primary" id="open-send" onClick={() => setOpen(true)}>
        Открыть форму отправки
      </Button>
      <SendDrawer open={open} onClose={() => setOpen(false)} target={target} templateId={templateId} />
    </div>
  );
}

function TabView({ target }: Pick<Address, 'target'>) {
  return (
    <div style={{ padding: 16 }}>
      <Space style={{ marginBottom: 8 }}>
        <Link to="/tests/pages/elsewhere">Уйти со страницы</Link>
      </Space>
      <TemplatesTab target={target} />
    </div>
  );
}

function BenchView({ target }: Pick<Address, 'target'>) {
  const [open, setOpen] = useState<string | null>(null);
  const toggle = (id: string) => setOpen((cur) => (cur === id ? null : id));
  return (
    <div style={{ padding: 16 }}>
      <Space wrap>
        {['reference', 'send', 'tab', 'name', 'chooser'].map((id) => (
          <Button key={id} id={`open-${id}`} onClick={() => toggle(id)}>
            {id}
          </Button>
        ))}
      </Space>
      {open === 'reference' && <div className="bench-content">Текст</div>}
      <SendDrawer open={open === 'send'} onClose={() => setOpen(null)} target={target} />
      {open === 'tab' && <TabView target={target} />}
      <NameDialog open={open === 'name'} onCancel={() => setOpen(null)} onConfirm={() => setOpen(null)} />
      <ChooseTemplateDialog open={open === 'chooser'} target={target} onCancel={() => setOpen(null)} onChoose={() => setOpen(null)} />
    </div>
  );
}

// What the page was opened with: its first address, or the last one
// __open() gave it. The tab's own changes of the address (the template
// chosen) are no new opening.
let opening: { address: Address | null; n: number } = { address: readAddress(location.search), n: 0 };
const openers = new Set<() => void>();
const openedWith = () => opening;
const onOpening = (f: () => void) => {
  openers.add(f);
  return () => openers.delete(f);
};

/** The view the opening asks for. */
function OpenedView() {
  const address = useSyncExternalStore(onOpening, openedWith).address!;
  return address.view === 'bench' ? <BenchView {...address} /> : address.view === 'tab' ? <TabView {...address} /> : <DrawerView {...address} />;
}

/** What every view stands in: the page's providers and hosts, made anew at each opening. */
function Frame() {
  const { address, n } = useSyncExternalStore(onOpening, openedWith);
  if (!address) return null;
  document.documentElement.dataset.theme = address.dark ? 'dark' : 'light';
  return (
    <QueryClientProvider client={queryClient}>
      <KitStyles>
        <ConfigProvider theme={kitThemeConfig(address.dark)}>
          <AntApp key={n}>
            <ToastHost />
            <ConfirmHost />
            <main>
              <VariantsProvider variants={variants}>
                <Outlet />
              </VariantsProvider>
            </main>
          </AntApp>
        </ConfigProvider>
      </KitStyles>
    </QueryClientProvider>
  );
}

const router = createBrowserRouter([
  {
    element: <Frame />,
    children: [
      { path: '/tests/pages/templates.html', element: <OpenedView /> },
      { path: '/tests/pages/elsewhere', element: <div id="elsewhere">Другая страница</div> },
    ],
  },
]);

// Opens another address of this page without loading it again: the page
// is taken down (and what would stop it leaving, with it), what it holds
// from the opening before (the backend's answers kept, its views and
// toasts) is dropped, and it is made anew for the new address, as a first
// load makes it.
const announce = () => flushSync(() => openers.forEach((f) => f()));
(window as unknown as { __open: (address: string) => Promise<void> }).__open = async (address) => {
  opening = { address: null, n: opening.n + 1 };
  announce();
  queryClient.clear();
  const to = new URL(address, location.href);
  // Drawn at once, so that the new page reads its new address as it is made.
  await router.navigate(to.pathname + to.search + to.hash, { flushSync: true });
  opening = { address: readAddress(location.search), n: opening.n + 1 };
  announce();
};

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <RouterProvider router={router} flushSync={(draw) => void flushSync(draw)} />
  </StrictMode>,
);
