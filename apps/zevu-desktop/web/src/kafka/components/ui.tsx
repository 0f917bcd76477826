// Pieces the component pages share: the page frame that checks the
// cluster has the component, and a yes/no question before a change.
import { Modal, Spin } from 'antd';
import { useState, type ReactNode } from 'react';
import { useSearchParams } from 'react-router';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection } from '../../shared/brokerPage';
import { useChangeAddress } from '../../shared/addressNow';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { useCluster, useKafkaClusters } from '../cluster';
import { componentTexts } from './texts';

/** A component page: a spinner while the cluster's features load, its placeholder when the cluster lacks the component. */
export function ComponentSection({ has, missing, children }: { has: (c: ReturnType<typeof useCluster>) => boolean; missing: string; children: ReactNode }) {
  const cluster = useCluster();
  const clusters = useKafkaClusters();
  let body: ReactNode;
  if (clusters.isPending) body = <Spin className="zevu-kafka-component-loading" />;
  else if (!has(cluster)) {
    body = (
      <p className="zevu-kafka-component-missing" data-screen="kafka-component-missing">
        {missing} <b>{cluster.name}</b>
      </p>
    );
  } else body = children;
  return <BrokerSection>{body}</BrokerSection>;
}

export interface Question {
  text: string;
  run: () => Promise<void>;
}

/** A question asked before a change; `ask` opens it, "Да" runs the change. */
export function useQuestion(): [(q: Question) => void, ReactNode] {
  const t = useTexts(componentTexts);
  const [q, setQ] = useState<Question | null>(null);
  const [busy, setBusy] = useState(false);
  const fail = useFailure();
  const node = (
    <Modal
      open={q !== null}
      title={t('actions')}
      okText={t('yes')}
      cancelText={t('no')}
      okButtonProps={{ danger: true, loading: busy }}
      onCancel={() => setQ(null)}
      onOk={async () => {
        if (!q) return;
        setBusy(true);
        try {
          await q.run();
          setQ(null);
        } catch (e) {
          fail(e);
        } finally {
          setBusy(false);
        }
      }}
      destroyOnHidden
    >
      <p>{q?.text}</p>
    </Modal>
  );
  return [setQ, node];
}

const positive = (v: string | null, fallback: number) => {
  const n = Number(v);
  return Number.isInteger(n) && n > 0 ? n : fallback;
};

/** A component list's page ("page", default 1), page size ("perPage", default 20) and search ("q") from the address. */
export function useComponentList() {
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const [search, setSearch] = useDebouncedParam('q');
  const page = positive(params.get('page'), 1);
  const perPage = positive(params.get('perPage'), 20);
  const q = params.get('q')?.trim() || undefined;
  const set = (next: Record<string, string | number | undefined>) =>
    changeAddress((p) => {
      for (const [k, v] of Object.entries(next)) (v === undefined || v === '' ? p.delete(k) : p.set(k, String(v)));
    });
  return { params, set, search, setSearch, q, page, perPage };
}
