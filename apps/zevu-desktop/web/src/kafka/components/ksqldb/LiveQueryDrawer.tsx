// "Запрос": a KSQL query run live. The result table takes its columns from
// the header message and grows a row with each result; the editor is
// read-only while the query runs, and closing the sidebar stops it. A
// query that the server does not take up in time ends with a message.
import { Alert, Button, Drawer, Table } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { liveEndpoint } from '../../../api/address';
import { CodeEditor } from '../../../editor';
import { useTexts } from '../../../i18n';
import { componentTexts } from '../texts';
import { KsqlLive, type KsqlLiveError, type KsqlLiveStatus } from './ksql';
import './format';

/** The most rows the table keeps; the oldest go first. */
const ROW_LIMIT = 1000;

interface Row {
  id: number;
  cells: Record<string, string>;
}

export function LiveQueryDrawer({ open, onClose, cluster }: { open: boolean; onClose: () => void; cluster: string }) {
  const t = useTexts(componentTexts);
  const [ksql, setKsql] = useState('');
  const [status, setStatus] = useState<KsqlLiveStatus>('idle');
  const [columns, setColumns] = useState<string[]>([]);
  const [rows, setRows] = useState<Row[]>([]);
  const nextRow = useRef(0);
  const [error, setError] = useState<KsqlLiveError | null>(null);
  const live = useRef<KsqlLive | null>(null);

  const stop = () => {
    void live.current?.stop();
    live.current = null;
  };
  useEffect(() => {
    if (!open) stop();
  }, [open]);
  useEffect(() => () => stop(), []);

  const start = () => {
    stop();
    setColumns([]);
    setRows([]);
    setError(null);
    const q = new KsqlLive(
      { url: liveEndpoint() },
      {
        onStatus: setStatus,
        onHeader: (c) => {
          setColumns(c);
          setRows([]);
        },
        onRow: (cells) => {
          const row = { id: nextRow.current++, cells };
          setRows((old) => [...(old.length >= ROW_LIMIT ? old.slice(1) : old), row]);
        },
        onError: setError,
      },
    );
    live.current = q;
    q.start({ broker: cluster, ksql });
  };

  const message = !error
    ? null
    : error.kind === 'noReply'
      ? t('ksql.noReply', { seconds: error.seconds })
      : error.kind === 'connection'
        ? t('ksql.connectionFailed', { text: error.text })
        : error.kind === 'badReply'
          ? t('ksql.badReply', { text: error.text })
          : error.text;
  const running = status !== 'idle';

  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('ksql.query')}
      width={900}
      className="zevu-kafka-ksql-live"
      destroyOnHidden
      footer={
        running ? (
          <Button danger onClick={stop}>
            {t('ksql.stop')}
          </Button>
        ) : (
          <Button type="primary" disabled={!ksql.trim()} onClick={start}>
            {t('ksql.send')}
          </Button>
        )
      }
    >
      <CodeEditor value={ksql} onChange={setKsql} language="sql" readOnly={running} resizable minHeight={160} maxHeight={400} ariaLabel={t('ksql.queryEditor')} />
      <div className="zevu-kafka-ksql-live-status" role="status" data-live-status={status}>
        {status === 'waiting' ? t('ksql.waiting') : status === 'live' ? t('ksql.running') : null}
      </div>
      {message ? <Alert type="error" showIcon className="zevu-kafka-ksql-live-error" message={message} /> : null}
      <Table<Row>
        size="small"
        aria-label={t('ksql.result')}
        rowKey="id"
        dataSource={rows}
        pagination={false}
        scroll={{ x: Math.max(600, columns.length * 160), y: 360 }}
        virtual
        locale={{ emptyText: t('ksql.noRows') }}
        columns={columns.map((c) => ({ key: c, title: c, width: 160, ellipsis: true, render: (_v: unknown, r: Row) => r.cells[c] }))}
      />
    </Drawer>
  );
}
