// Test-only page (never shipped): the profile picture dialog of src/profile/,
// whose button the profile page keeps hidden while the backend stores no
// pictures, opened by a button so its checks and its upload can be driven.
import { QueryClientProvider } from '@tanstack/react-query';
import { App as AntApp, Button, ConfigProvider } from 'antd';
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { kitThemeConfig } from '../../src/frame/App';
import { queryClient } from '../../src/frame/queryClient';
import { ToastHost } from '../../src/shared/toast';
import AvatarDialog from '../../src/profile/AvatarDialog';
import '../../src/styles.css';

function Page() {
  const [open, setOpen] = useState(false);
  return (
    <main style={{ padding: 16 }}>
      <h1 style={{ fontSize: 18 }}>Фото профиля</h1>
      <Button type="primary" id="open-avatar" onClick={() => setOpen(true)}>
        Открыть диалог
      </Button>
      {open ? <AvatarDialog onClose={() => setOpen(false)} /> : null}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ConfigProvider theme={kitThemeConfig(false)}>
      <AntApp>
        <QueryClientProvider client={queryClient}>
          <ToastHost />
          <Page />
        </QueryClientProvider>
      </AntApp>
    </ConfigProvider>
  </StrictMode>,
);
