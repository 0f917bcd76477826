// Test-only page (never shipped): the send drawer and the "Шаблоны" tab of
// src/templates/ mounted for one target, so every variant can be driven
// before the family pages that open them exist. The address says what:
//
//   ?variant=kafka-topic&broker=local&name=orders[&parent=...][&templateId=N]
//   &view=drawer   a button "Открыть форму отправки" that opens the drawer
//   &view=tab      the tab (a link "Уйти со страницы" leaves it, for the unsaved-changes question)
//   &view=bench    buttons that open each screen (reference, send, tab, name, chooser), for bench/web/run
//   &theme=dark    the dark theme
import { QueryClientProvider } from '@tanstack/react-query';
import { App as AntApp, Button, ConfigProvider, Space } from 'antd';
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, Link, RouterProvider } from 'react-router';
import { kitThemeConfig } from '../../src/frame/App';
import { KitStyles } from '../../src/shared/kitStyles';
import { ConfirmHost } from '../../src/shared/confirm';
import { queryClient } from '../../src/frame/queryClient';
import { ToastHost } from '../../src/shared/toast';
import { NameDialog, SendDrawer, TemplatesTab, VARIANT_IDS, type SendTarget, type VariantId } from '../../src/templates';
import { ChooseTemplateDialog } from '../../src/templates/ChooseTemplateDialog';
import '../../src/styles.css';

const q = new URLSearchParams(location.search);
const variant: VariantId = VARIANT_IDS.find((v) => v === q.get('variant')) ?? 'kafka-topic';
const target: SendTarget = { variant, broker: q.get('broker') ?? 'local', name: q.get('name') ?? 'orders', parent: q.get('parent') ?? undefined };
const view = q.get('view') ?? 'drawer';
const dark = q.get('theme') === 'dark';
const templateId = Number(q.get('templateId')) || null;
document.documentElement.dataset.theme = dark ? 'dark' : 'light';

// The editors' Monaco, for tests that read what an editor holds.
(window as unknown as { __monaco: () => Promise<unknown> }).__monaco = () => import('../../src/editor/monacoSetup').then((m) => m.monaco);

// What the benchmark forgets before each opening, so that the backend is asked each time.
(window as unknown as { __bench: unknown }).__bench = { forget: () => queryClient.removeQueries({ queryKey: ['templates'] }) };

function DrawerView() {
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

function TabView() {
  return (
    <div style={{ padding: 16 }}>
      <Space style={{ marginBottom: 8 }}>
        <Link to="/tests/pages/elsewhere">Уйти со страницы</Link>
      </Space>
      <TemplatesTab target={target} />
    </div>
  );
}

function BenchView() {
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
      {open === 'tab' && <TabView />}
      <NameDialog open={open === 'name'} onCancel={() => setOpen(null)} onConfirm={() => setOpen(null)} />
      <ChooseTemplateDialog open={open === 'chooser'} target={target} onCancel={() => setOpen(null)} onChoose={() => setOpen(null)} />
    </div>
  );
}

const router = createBrowserRouter([
  { path: '/tests/pages/templates.html', element: view === 'bench' ? <BenchView /> : view === 'tab' ? <TabView /> : <DrawerView /> },
  { path: '/tests/pages/elsewhere', element: <div id="elsewhere">Другая страница</div> },
]);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <KitStyles>
        <ConfigProvider theme={kitThemeConfig(dark)}>
          <AntApp>
            <ToastHost />
            <ConfirmHost />
            <main>
              <RouterProvider router={router} />
            </main>
          </AntApp>
        </ConfigProvider>
      </KitStyles>
    </QueryClientProvider>
  </StrictMode>,
);
