// The response area: status (coloured), duration, size and the save button,
// then "Тело" (read-only editor, with a format choice), "Заголовки" and,
// when a script ran, "Логи".
import { SaveOutlined } from '@ant-design/icons';
import { Button, Empty, Select, Spin, Tabs, Tooltip, Typography } from 'antd';
import { useMemo, useState } from 'react';
import { CodeEditor } from '../../editor';
import { useTexts } from '../../i18n';
import { formatBytes } from '../../shared/bytes';
import { jsonToXml, xmlToJson } from './body';
import { hasLogs, responseBodyText, scriptLogText, statusTone, type HttpResponse, type LogTexts } from './response';
import { httpTexts } from './texts';

type ShowAs = 'JSON' | 'XML' | 'TEXT';

export function useLogTexts(): LogTexts {
  const t = useTexts(httpTexts);
  return { notRun: t('response.logNotRun'), disabled: t('response.logDisabled'), noResult: t('response.logNoResult'), noLogs: t('response.logNoLogs') };
}

export function HeadersTable({ headers, label }: { headers: Record<string, string> | { key?: string; value?: string }[]; label: string }) {
  const t = useTexts(httpTexts);
  const rows = Array.isArray(headers) ? headers.map((h) => [h.key ?? '', h.value ?? ''] as const) : Object.entries(headers);
  return (
    <table className="zevu-http-response-headers" aria-label={label}>
      <thead>
        <tr>
          <th scope="col">{t('response.name')}</th>
          <th scope="col">{t('response.value')}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map(([k, v], i) => (
          <tr key={`${k}-${i}`}>
            <td>{k}</td>
            <td>{v}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function ResponseBody({ response }: { response: HttpResponse }) {
  const t = useTexts(httpTexts);
  const shown = useMemo(() => responseBodyText(response.body, response.headers), [response]);
  const [as, setAs] = useState<ShowAs | null>(null);
  const [error, setError] = useState<string | null>(null);
  const converted = useMemo(() => {
    if (!as) return { text: shown.text, language: shown.language === 'html' ? 'html' : 'json' };
    if (as === 'TEXT') return { text: shown.text, language: 'plaintext' };
    const out = as === 'XML' ? jsonToXml(shown.text) : xmlToJson(shown.text);
    return out === null ? null : { text: out, language: as === 'XML' ? 'xml' : 'json' };
  }, [as, shown]);
  return (
    <div className="zevu-http-response-body">
      <div className="zevu-http-response-tools">
        <Select
          aria-label={t('response.format')}
          size="small"
          value={as ?? undefined}
          placeholder={t('response.format')}
          popupClassName="zevu-select-response-format"
          options={(['JSON', 'XML', 'TEXT'] as const).map((x) => ({ value: x, label: x }))}
          onChange={(v: ShowAs) => {
            const test = v === 'TEXT' ? '' : v === 'XML' ? jsonToXml(shown.text) : xmlToJson(shown.text);
            if (test === null) setError(t('body.convertFailed', { format: v }));
            else {
              setError(null);
              setAs(v);
            }
          }}
        />
        {error && <Typography.Text type="danger" role="alert">{error}</Typography.Text>}
      </div>
      <CodeEditor value={(converted ?? shown).text} readOnly language={converted?.language ?? 'json'} height={400} resizable minHeight={400} maxHeight={600} ariaLabel={t('response.viewer')} showBeautifyButton={false} />
    </div>
  );
}

export function ResponseArea({ response, sending, onSave }: { response: HttpResponse | undefined; sending: boolean; onSave?: () => void }) {
  const t = useTexts(httpTexts);
  const logTexts = useLogTexts();
  if (sending && !response) return <Spin className="zevu-http-sending" aria-label={t('response.sending')} />;
  if (!response) return <Empty className="zevu-http-response-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('response.empty')} />;
  const tone = statusTone(response.status);
  const items = [
    { key: 'body', label: t('response.body'), children: <ResponseBody response={response} /> },
    { key: 'headers', label: t('response.headers'), children: <HeadersTable headers={response.headers ?? {}} label={t('response.headers')} /> },
  ];
  if (hasLogs(response)) {
    items.push({
      key: 'logs',
      label: t('response.logs'),
      children: (
        <Tabs
          size="small"
          items={[
            { key: 'pre', label: t('response.pre'), children: <pre className="zevu-http-log" data-log="pre">{scriptLogText(response.scripts?.pre, logTexts)}</pre> },
            { key: 'post', label: t('response.post'), children: <pre className="zevu-http-log" data-log="post">{scriptLogText(response.scripts?.post, logTexts)}</pre> },
          ]}
        />
      ),
    });
  }
  return (
    <section className="zevu-http-response" aria-label={t('response.area')}>
      <div className="zevu-http-summary">
        <span>
          {t('response.status')}: <b className={`zevu-status-tone zevu-tone-${tone}`} data-status={response.status}>{response.status ?? '—'}</b>
        </span>
        <span>
          {t('response.duration')}: <b>{t('response.ms', { value: response.duration ?? 0 })}</b>
        </span>
        <span>
          {t('response.size')}: <b>{formatBytes(response.size ?? 0)}</b>
        </span>
        {onSave && (
          <Tooltip title={t('response.saveResponse')}>
            <Button size="small" icon={<SaveOutlined />} aria-label={t('response.saveResponse')} onClick={onSave} />
          </Tooltip>
        )}
        {sending && <Spin size="small" aria-label={t('response.sending')} />}
      </div>
      <Tabs className="zevu-http-response-tabs" items={items} />
    </section>
  );
}
