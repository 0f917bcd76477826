// "Множественная отправка": the drawer that asks for the iterations and the
// delay, and the view of the results with their summary.
import { ArrowLeftOutlined } from '@ant-design/icons';
import { Button, Drawer, Form, Input, InputNumber, List, Tabs, Typography } from 'antd';
import { useState } from 'react';
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { useFocusReturn } from '../../shared/focus';
import { methodBadge } from '../model';
import { page, selectionOfTab, tabs, usePage } from '../state';
import { HeadersTable, ResponseBody } from './ResponseArea';
import { durationMs, multiSummary } from './response';
import { httpTexts } from './texts';

const ISO_DURATION = /^P(?!$)(\d+(\.\d+)?D)?(T(?=\d)(\d+(\.\d+)?H)?(\d+(\.\d+)?M)?(\d+(\.\d+)?S)?)?$/i;

export function MultiSendDrawer({ open, onClose, onSend, canSend }: { open: boolean; onClose: () => void; onSend: (iterations: number, delay: string) => void; canSend: boolean }) {
  const t = useTexts(httpTexts);
  const [iterations, setIterations] = useState(1);
  const [delay, setDelay] = useState('');
  useFocusReturn(open);
  const badDelay = delay.trim() !== '' && !ISO_DURATION.test(delay.trim());
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('multi.title')}
      width={420}
      rootClassName="zevu-multi-drawer"
      destroyOnHidden
      footer={
        <Button
          type="primary"
          disabled={!canSend || badDelay || iterations < 1}
          onClick={() => {
            onClose();
            onSend(iterations, delay.trim());
          }}
        >
          {t('multi.send')}
        </Button>
      }
    >
      <Form layout="vertical">
        <FieldRow id="multi-iterations" label={t('multi.iterations')}>
          <InputNumber id="multi-iterations" min={1} max={1000} value={iterations} onChange={(v) => setIterations(v ?? 1)} autoFocus />
        </FieldRow>
        <FieldRow id="multi-delay" label={t('multi.delay')} help={badDelay ? t('multi.badDelay') : undefined}>
          <Input id="multi-delay" placeholder={t('multi.delayPlaceholder')} value={delay} onChange={(e) => setDelay(e.target.value)} />
        </FieldRow>
      </Form>
    </Drawer>
  );
}

export function MultiSendView() {
  const t = useTexts(httpTexts);
  const multi = usePage((s) => s.multi);
  const [chosen, setChosen] = useState(0);
  if (!multi) return null;
  const summary = multiSummary(multi.results, multi.delay);
  const r = multi.results[Math.min(chosen, multi.results.length - 1)];
  const back = () => {
    const tab = tabs.get().tabs.find((x) => x.id === multi.tabId);
    page.select(tab ? selectionOfTab(tab) : null);
  };
  void durationMs;
  return (
    <section className="zevu-multi" aria-label={t('multi.title')}>
      <div className="zevu-multi-head">
        <Button icon={<ArrowLeftOutlined />} onClick={back}>
          {t('multi.back')}
        </Button>
        <dl className="zevu-multi-summary">
          <div>
            <dt>{t('multi.totalTime')}</dt>
            <dd data-summary="total">{t('response.ms', { value: summary.totalMs })}</dd>
          </div>
          <div>
            <dt>{t('multi.count')}</dt>
            <dd data-summary="count">{summary.iterations}</dd>
          </div>
          <div>
            <dt>{t('multi.average')}</dt>
            <dd data-summary="average">{t('response.ms', { value: summary.averageMs })}</dd>
          </div>
        </dl>
      </div>
      <div className="zevu-multi-body">
        <List
          className="zevu-multi-list"
          aria-label={t('multi.list')}
          dataSource={multi.results.map((_, i) => i)}
          renderItem={(i) => (
            <List.Item className={i === chosen ? 'zevu-multi-item zevu-multi-chosen' : 'zevu-multi-item'}>
              <Button type="text" block aria-pressed={i === chosen} onClick={() => setChosen(i)}>
                <span>{t('multi.iteration', { n: i + 1 })}</span> <b>{methodBadge(multi.request.method)}</b> <span className="zevu-multi-url">{multi.request.url}</span>
              </Button>
            </List.Item>
          )}
        />
        {r && (
          <Tabs
            className="zevu-multi-tabs"
            items={[
              { key: 'body', label: t('multi.body'), children: <ResponseBody response={r} /> },
              { key: 'request', label: t('multi.request'), children: <pre className="zevu-multi-request">{multi.request.body.content ?? ''}</pre> },
              {
                key: 'headers',
                label: t('multi.headers'),
                children: (
                  <>
                    <Typography.Title level={5}>{t('multi.requestHeaders')}</Typography.Title>
                    <HeadersTable headers={(multi.request.headers ?? []).filter((h) => h.enabled !== false)} label={t('multi.requestHeaders')} />
                    <Typography.Title level={5}>{t('multi.result')}</Typography.Title>
                    <HeadersTable headers={r.headers ?? {}} label={t('multi.result')} />
                  </>
                ),
              },
            ]}
          />
        )}
      </div>
    </section>
  );
}
