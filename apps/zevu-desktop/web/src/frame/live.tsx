// The frame's one live connection for the page's life: subscribes to the
// three user queues each time it connects and turns their frames into toasts
// and re-reads.
import { useQueryClient } from '@tanstack/react-query';
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { liveEndpoint } from '../api/address';
import { textOf } from '../i18n';
import { LiveConnection } from '../live/connection';
import { liveConnectHeaders, QUEUES, routeLiveFrame, type LiveTarget } from '../live/frameChannel';
import { isInsideShell } from '../api/where';
import { useAreas, type AreaIndex } from './areaIndex';
import { liveTexts } from '../live/texts';
import { showToast } from '../shared/toast';

const t = textOf(liveTexts);

const LiveContext = createContext(false);

/** The address a live toast opens. */
export function toastLink(areas: AreaIndex, opens: LiveTarget): string {
  return 'scenario' in opens ? areas.links.scenario(opens.scenario) : areas.brokerLink(opens.brokerType, opens.broker);
}

/** Whether the frame's live channel is connected. */
export const useLiveConnected = () => useContext(LiveContext);

function storedToken(): string | null {
  try {
    return localStorage.getItem('token');
  } catch {
    return null;
  }
}

export function LiveChannelProvider({ children }: { children: ReactNode }) {
  const qc = useQueryClient();
  const areas = useAreas();
  const navigate = useNavigate();
  const go = useRef(navigate);
  go.current = navigate;
  const [connected, setConnected] = useState(false);

  useEffect(() => {
    const conn = new LiveConnection({ url: liveEndpoint(), connectHeaders: liveConnectHeaders(isInsideShell(), storedToken()) });
    const off = conn.onChange((s) => {
      setConnected(s.connected);
      if (!s.connected) return;
      for (const queue of Object.values(QUEUES)) {
        conn.subscribe(queue, (m) => {
          const out = routeLiveFrame(queue, m.body);
          if (!out) return;
          if (out.toast) {
            const toast = out.toast;
            const link = toastLink(areas, toast.opens);
            showToast({
              kind: toast.kind,
              title: t(toast.titleKey),
              description: t(toast.messageKey, toast.values),
              duration: toast.duration,
              onClick: () => void go.current(link),
              action: { label: t('toast.open'), onClick: () => void go.current(link) },
            });
          }
          for (const key of [...out.stale, ...areas.stale(out.event)]) void qc.invalidateQueries({ queryKey: key });
        });
      }
    });
    conn.connect();
    return () => {
      off();
      void conn.disconnect();
    };
  }, [qc, areas]);

  return <LiveContext.Provider value={connected}>{children}</LiveContext.Provider>;
}
