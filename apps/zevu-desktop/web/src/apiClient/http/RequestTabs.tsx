// The HTTP form's tabs: authorization, headers (with the defaults and their
// override marks), body (five kinds), scripts (with snippets) and settings.
import { Button, Checkbox, Empty, Form, Input, InputNumber, Radio, Select, Switch, Tabs, Tooltip, Typography } from 'antd';
import { useRef, useState } from 'react';
import { CodeEditor, ParamInput, type CursorReport, type ParamTooltipProps, type SnippetsConfig } from '../../editor';
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { TLS, type Auth, type Body, type FormDataRow, type HttpForm } from '../model';
import { BODY_LABEL, BODY_TYPES, jsonToXml, readFileAsBase64, switchBody, xmlToJson, type BodyType } from './body';
import { defaultHeaders, RAW_FORMAT_KEY, RAW_FORMATS, STANDARD_HEADERS, type RawFormat } from './headers';
import { RowsTable } from './RowsTable';
import { httpTexts } from './texts';

type Set = (f: (form: HttpForm) => HttpForm) => void;

interface TabProps {
  form: HttpForm;
  set: Set;
  tooltip: ParamTooltipProps;
  setCursor: (c: CursorReport) => void;
  readOnly?: boolean;
}

// ---- authorization -------------------------------------------------------------------

const AUTH_TYPES = ['NO_AUTH', 'BASIC', 'BEARER', 'AWS_SIGNATURE'] as const;

export function authProblems(a: Auth): Partial<Record<'username' | 'password' | 'token' | 'accessKey' | 'secretKey' | 'region' | 'serviceName', true>> {
  const blank = (v: string | undefined) => !(v ?? '').trim();
  if (a.type === 'BASIC') return { ...(blank(a.username) && { username: true }), ...(blank(a.password) && { password: true }) };
  if (a.type === 'BEARER') return blank(a.token) ? { token: true } : {};
  if (a.type === 'AWS_SIGNATURE') {
    return {
      ...(blank(a.accessKey) && { accessKey: true }), ...(blank(a.secretKey) && { secretKey: true }),
      ...(blank(a.region) && { region: true }), ...(blank(a.serviceName) && { serviceName: true }),
    };
  }
  return {};
}

export function AuthTab({ form, set, tooltip, setCursor, types = AUTH_TYPES }: TabProps & { types?: readonly (typeof AUTH_TYPES)[number][] }) {
  const t = useTexts(httpTexts);
  const a = form.authorization;
  const problems = authProblems(a);
  const put = (patch: Partial<Auth>) => set((f) => ({ ...f, authorization: { ...f.authorization, ...patch } }));
  const field = (name: keyof typeof problems | 'SessionToken', label: string, opts: { secret?: boolean; placeholder?: string; required?: string } = {}) => {
    const id = `http-auth-${name}`;
    const value = (a[name] as string | undefined) ?? '';
    const help = name !== 'SessionToken' && problems[name] ? opts.required : undefined;
    return (
      <FieldRow id={id} label={label} help={help} required={name !== 'SessionToken'}>
        {opts.secret ? (
          <Input.Password id={id} value={value} placeholder={opts.placeholder} onChange={(e) => put({ [name]: e.target.value })} autoComplete="off" />
        ) : (
          <ParamInput id={id} value={value} placeholder={opts.placeholder} anchorFieldName={`authorization.${name}`} setCursorParams={setCursor} paramTooltipProps={tooltip} onChange={(v) => put({ [name]: v })} />
        )}
      </FieldRow>
    );
  };
  return (
    <Form layout="vertical" className="zevu-http-auth">
      <FieldRow id="http-auth-type" label={t('auth.type')}>
        <Select
          id="http-auth-type"
          value={a.type}
          popupClassName="zevu-select-auth-type"
          options={types.map((x) => ({ value: x, label: t(`auth.${x}`) }))}
          onChange={(type: (typeof AUTH_TYPES)[number]) => set((f) => ({ ...f, authorization: { type } }))}
        />
      </FieldRow>
      {a.type === 'NO_AUTH' && <Typography.Text>{t('auth.none')}</Typography.Text>}
      {a.type === 'BASIC' && (
        <>
          {field('username', t('auth.username'), { required: t('auth.requiredUsername') })}
          {field('password', t('auth.password'), { secret: true, required: t('auth.requiredPassword') })}
        </>
      )}
      {a.type === 'BEARER' && field('token', t('auth.token'), { secret: true, required: t('auth.requiredToken') })}
      {a.type === 'AWS_SIGNATURE' && (
        <>
          {field('accessKey', t('auth.accessKey'), { required: t('auth.requiredAccessKey') })}
          {field('secretKey', t('auth.secretKey'), { secret: true, required: t('auth.requiredSecretKey') })}
          {field('region', t('auth.region'), { placeholder: 'us-east-1', required: t('auth.requiredRegion') })}
          {field('serviceName', t('auth.serviceName'), { placeholder: 's3', required: t('auth.requiredService') })}
          {field('SessionToken', t('auth.sessionToken'), { secret: true })}
        </>
      )}
    </Form>
  );
}

// ---- headers -------------------------------------------------------------------------

export function HeadersTab({ form, set, tooltip, setCursor, readOnly, authHeaders, contentType }: TabProps & { authHeaders: { key: string; value: string }[]; contentType: string | null }) {
  const t = useTexts(httpTexts);
  const [shown, setShown] = useState(false);
  const defaults = defaultHeaders({ hostText: t('headers.host'), auth: authHeaders, contentType, user: form.headers ?? [] });
  return (
    <div className="zevu-http-headers">
      <RowsTable id="headers" field="headers" rows={form.headers ?? []} readOnly={readOnly} keyOptions={STANDARD_HEADERS} tooltip={tooltip} setCursor={setCursor} onChange={(headers) => set((f) => ({ ...f, headers }))} />
      <Button type="link" size="small" onClick={() => setShown(!shown)} aria-expanded={shown}>
        {shown ? t('headers.hideDefaults') : t('headers.showDefaults')}
      </Button>
      {shown && (
        <table className="zevu-http-defaults" aria-label={t('headers.defaults')}>
          <tbody>
            {defaults.map((h) => (
              <tr key={h.key} data-header={h.key} data-overridden={h.overriddenBy !== null}>
                <td>
                  {h.overriddenBy !== null ? (
                    <Tooltip title={t('headers.overridden', { headerKey: h.overriddenBy })}>
                      <s className="zevu-http-overridden" tabIndex={0} aria-label={`${h.key}: ${t('headers.overridden', { headerKey: h.overriddenBy })}`}>
                        {h.key}
                      </s>
                    </Tooltip>
                  ) : (
                    h.key
                  )}
                </td>
                <td className="zevu-http-default-value">{h.value}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

// ---- body ----------------------------------------------------------------------------

export function BodyTab({ form, set, tooltip, setCursor, readOnly, format, setFormat }: TabProps & { format: RawFormat; setFormat: (f: RawFormat) => void }) {
  const t = useTexts(httpTexts);
  const cache = useRef<Partial<Record<string, Body>>>({});
  const [convertError, setConvertError] = useState<string | null>(null);
  const b = form.body;
  const putBody = (body: Body) => set((f) => ({ ...f, body }));
  const convert = () => {
    const text = b.content ?? '';
    const to: RawFormat = format === 'JSON' ? 'XML' : 'JSON';
    const out = to === 'XML' ? jsonToXml(text) : xmlToJson(text);
    if (out === null) {
      setConvertError(t('body.convertFailed', { format: to }));
      return;
    }
    setConvertError(null);
    putBody({ ...b, content: out });
    setFormat(to);
  };
  return (
    <div className="zevu-http-body">
      <Radio.Group
        aria-label={t('body.type')}
        value={b.type}
        disabled={readOnly}
        optionType="button"
        options={BODY_TYPES.map((x) => ({ value: x, label: BODY_LABEL[x] }))}
        onChange={(e) => {
          const r = switchBody(b, e.target.value as BodyType, cache.current);
          cache.current = r.cache;
          putBody(r.body);
        }}
      />
      <div className="zevu-http-body-content">
        {b.type === 'NONE' && <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('body.none')} />}
        {b.type === 'RAW' && (
          <>
            <div className="zevu-http-raw-tools">
              <Select
                aria-label={t('body.format')}
                value={format}
                popupClassName="zevu-select-raw-format"
                options={RAW_FORMATS.map((x) => ({ value: x, label: x }))}
                onChange={(v: RawFormat) => {
                  setFormat(v);
                  try {
                    localStorage.setItem(RAW_FORMAT_KEY, v);
                  } catch {
                    // kept for this page only
                  }
                }}
              />
              {(format === 'JSON' || format === 'XML') && !readOnly && <Button onClick={convert}>{t('body.convert')}</Button>}
              {convertError && <Typography.Text type="danger" role="alert">{convertError}</Typography.Text>}
            </div>
            <CodeEditor
              value={b.content ?? ''}
              onChange={(content) => putBody({ ...b, content })}
              language={{ JSON: 'json', XML: 'xml', TEXT: 'plaintext', JavaScript: 'javascript', HTML: 'html' }[format]}
              height={400}
              resizable
              minHeight={400}
              maxHeight={800}
              readOnly={readOnly}
              anchorFieldName="body.content"
              setCursorParams={setCursor}
              paramTooltipProps={tooltip}
              ariaLabel={t('body.editor')}
            />
          </>
        )}
        {b.type === 'FORM_URLENCODED' && <RowsTable id="urlencoded" field="body.params" rows={b.params ?? []} readOnly={readOnly} tooltip={tooltip} setCursor={setCursor} onChange={(params) => putBody({ ...b, params })} />}
        {b.type === 'FORM_DATA' && <FormDataRows rows={b.data ?? []} readOnly={readOnly} onChange={(data) => putBody({ ...b, data })} />}
        {b.type === 'FILE' && (
          <div className="zevu-http-file">
            <FilePick label={t('body.chooseFile')} disabled={readOnly} onFile={async (file) => putBody({ ...b, file: await readFileAsBase64(file) })} />
            {b.file?.fileName && (
              <div className="zevu-http-file-info">
                <span data-file>{b.file.fileName}</span>
                <span>
                  {t('body.contentType')}: {b.file.contentType}
                </span>
                {!readOnly && <Button danger size="small" onClick={() => putBody({ type: 'FILE' })}>{t('body.remove')}</Button>}
              </div>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

function FilePick({ label, onFile, disabled }: { label: string; onFile: (f: File) => void | Promise<void>; disabled?: boolean }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <input
        ref={input}
        type="file"
        hidden
        aria-label={label}
        onChange={(e) => {
          const f = e.target.files?.[0];
          if (f) void onFile(f);
          e.target.value = '';
        }}
      />
      <Button disabled={disabled} onClick={() => input.current?.click()}>
        {label}
      </Button>
    </>
  );
}

function FormDataRows({ rows, onChange, readOnly }: { rows: FormDataRow[]; onChange: (rows: FormDataRow[]) => void; readOnly?: boolean }) {
  const t = useTexts(httpTexts);
  const put = (i: number, patch: Partial<FormDataRow>) => onChange(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  return (
    <div className="zevu-rows">
      <ul className="zevu-rows-list">
        {rows.map((r, i) => {
          const n = i + 1;
          const file = typeof r.value === 'object' ? r.value : null;
          return (
            <li key={i} className="zevu-rows-row zevu-rows-formdata">
              <Checkbox aria-label={t('rows.enabled', { n })} checked={r.enabled !== false} disabled={readOnly} onChange={(e) => put(i, { enabled: e.target.checked })} />
              <Input aria-label={t('rows.keyOf', { n })} value={r.key ?? ''} disabled={readOnly} onChange={(e) => put(i, { key: e.target.value })} />
              <Select
                aria-label={t('rows.kindOf', { n })}
                value={r.type}
                disabled={readOnly}
                options={[{ value: 'TEXT', label: t('rows.text') }, { value: 'FILE', label: t('rows.file') }]}
                onChange={(type: 'TEXT' | 'FILE') => put(i, { type, value: type === 'TEXT' ? '' : undefined })}
              />
              {r.type === 'FILE' ? (
                <span className="zevu-rows-file">
                  <FilePick label={t('rows.chooseFile')} disabled={readOnly} onFile={async (f) => put(i, { value: await readFileAsBase64(f) })} />
                  {file?.fileName}
                </span>
              ) : (
                <Input aria-label={t('rows.valueOf', { n })} value={typeof r.value === 'string' ? r.value : ''} disabled={readOnly} onChange={(e) => put(i, { value: e.target.value })} />
              )}
              <Input aria-label={t('rows.descriptionOf', { n })} value={r.description ?? ''} disabled={readOnly} onChange={(e) => put(i, { description: e.target.value })} />
              <Button type="text" aria-label={t('rows.remove', { n })} disabled={readOnly} onClick={() => onChange(rows.filter((_, j) => j !== i))}>
                ×
              </Button>
            </li>
          );
        })}
      </ul>
      {!readOnly && (
        <Button type="dashed" size="small" onClick={() => onChange([...rows, { enabled: true, key: '', type: 'TEXT', value: '', description: '' }])}>
          {t('rows.add')}
        </Button>
      )}
    </div>
  );
}

// ---- scripts ----------------------------------------------------------------------------

function snippets(t: ReturnType<typeof useTexts<typeof httpTexts.ru>>, which: 'pre' | 'post'): SnippetsConfig {
  const s = (id: string, label: string, code: string) => ({ id, label, code });
  const logs = { label: t('scripts.groups.logs'), snippets: [s('log', t('scripts.snippets.log'), "console.log('message');\n")] };
  if (which === 'pre') {
    return {
      groups: [
        {
          label: t('scripts.groups.basics'),
          snippets: [
            s('setHeader', t('scripts.snippets.setHeader'), "request.headers['X-Header'] = ['value'];\n"),
            s('setQuery', t('scripts.snippets.setQuery'), "request.httpParams['name'] = ['value'];\n"),
            s('setUrl', t('scripts.snippets.setUrl'), "request.url = 'https://example.com/path';\n"),
            s('setMethod', t('scripts.snippets.setMethod'), "request.method = 'POST';\n"),
          ],
        },
        {
          label: t('scripts.groups.body'),
          snippets: [
            s('readBody', t('scripts.snippets.readBody'), 'const text = zevu.binaryToText(request.body);\nconsole.log(text);\n'),
            s('replaceBody', t('scripts.snippets.replaceBody'), "request.body = zevu.textToBinary(JSON.stringify({ key: 'value' }));\n"),
          ],
        },
        logs,
      ],
    };
  }
  return {
    groups: [
      {
        label: t('scripts.groups.response'),
        snippets: [
          s('readText', t('scripts.snippets.readText'), 'const text = zevu.binaryToText(response.body);\nconsole.log(text);\n'),
          s('readStatus', t('scripts.snippets.readStatus'), 'console.log(response.status);\n'),
          s('readTime', t('scripts.snippets.readTime'), 'console.log(response.duration);\n'),
          s('readHeader', t('scripts.snippets.readHeader'), "console.log(response.headers['Content-Type']);\n"),
        ],
      },
      {
        label: t('scripts.groups.checks'),
        snippets: [
          s('checkStatus', t('scripts.snippets.checkStatus'), "if (response.status !== 200) console.log('status ' + response.status);\n"),
          s('parseJson', t('scripts.snippets.parseJson'), 'const data = JSON.parse(zevu.binaryToText(response.body));\nconsole.log(data);\n'),
          s('checkTime', t('scripts.snippets.checkTime'), "if (response.duration > 200) console.log('slow: ' + response.duration + ' ms');\n"),
          s('checkHeader', t('scripts.snippets.checkHeader'), "const ct = (response.headers['Content-Type'] || [])[0] || '';\nif (!ct.includes('application/json')) console.log('Content-Type: ' + ct);\n"),
        ],
      },
      logs,
    ],
  };
}

export function ScriptsTab({ form, set, readOnly }: Omit<TabProps, 'tooltip' | 'setCursor'>) {
  const t = useTexts(httpTexts);
  const pane = (which: 'pre' | 'post') => {
    const script = form.scripts?.[which] ?? { enabled: false, scriptContent: '' };
    const put = (patch: Partial<typeof script>) => set((f) => ({ ...f, scripts: { ...f.scripts, [which]: { ...script, ...patch } } }));
    return (
      <div className="zevu-http-script">
        <Checkbox checked={script.enabled === true} disabled={readOnly} onChange={(e) => put({ enabled: e.target.checked })}>
          {t('scripts.run')}
        </Checkbox>
        <CodeEditor
          value={script.scriptContent}
          onChange={(scriptContent) => put({ scriptContent })}
          language="javascript"
          height={400}
          resizable
          minHeight={400}
          maxHeight={500}
          readOnly={readOnly}
          snippetsConfig={snippets(t, which)}
          ariaLabel={which === 'pre' ? t('scripts.editorPre') : t('scripts.editorPost')}
        />
        <Typography.Paragraph className="zevu-http-script-help">{t('scripts.help')}</Typography.Paragraph>
      </div>
    );
  };
  return (
    <Tabs
      className="zevu-http-scripts"
      items={[
        { key: 'pre', label: t('scripts.pre'), children: pane('pre') },
        { key: 'post', label: t('scripts.post'), children: pane('post') },
      ]}
    />
  );
}

// ---- settings ----------------------------------------------------------------------------

export const TLS_LABEL: Record<(typeof TLS)[number], string> = {
  NONE: 'NONE', TLS10: 'TLS v1', TLS11: 'TLS v1.1', TLS12: 'TLS v1.2', TLS13: 'TLS v1.3', SSL30: 'SSL v3', SSL20Hello: 'SSL v2 Hello', DTLS12: 'DTLS v1.2', DTLS10: 'DTLS v1.0',
};
const CIPHERS = [
  'TLS_AES_128_GCM_SHA256', 'TLS_AES_256_GCM_SHA384', 'TLS_CHACHA20_POLY1305_SHA256', 'TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256',
  'TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256', 'TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384', 'TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384',
  'TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256', 'TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256',
];

export function SettingsTab({ form, set, local }: { form: HttpForm; set: Set; local: boolean }) {
  const t = useTexts(httpTexts);
  const s = form.settings ?? {};
  const put = (patch: Partial<NonNullable<HttpForm['settings']>>) => set((f) => ({ ...f, settings: { ...f.settings, ...patch } }));
  const ssl = s.ssl ?? {};
  const redirect = s.redirect ?? {};
  const sw = (id: string, label: string, checked: boolean | undefined, on: (v: boolean) => void) => (
    <FieldRow id={id} label={label}>
      <Switch id={id} checked={checked === true} disabled={local} onChange={on} />
    </FieldRow>
  );
  return (
    <Form layout="horizontal" className="zevu-http-settings" labelCol={{ span: 10 }} labelAlign="left">
      {local && <Typography.Text type="secondary">{t('settings.localNote')}</Typography.Text>}
      {sw('http-set-ssl', t('settings.ssl'), ssl.SSLEnabled, (v) => put({ ssl: { ...ssl, SSLEnabled: v } }))}
      {sw('http-set-ciphers-server', t('settings.serverCiphers'), ssl.useServerCipherSuite, (v) => put({ ssl: { ...ssl, useServerCipherSuite: v } }))}
      <FieldRow id="http-set-protocols" label={t('settings.protocolsDisabled')}>
        <Select
          id="http-set-protocols"
          mode="multiple"
          disabled={local}
          value={ssl.protocolsDisabled ?? []}
          options={TLS.map((x) => ({ value: x, label: TLS_LABEL[x] }))}
          onChange={(v: (typeof TLS)[number][]) => put({ ssl: { ...ssl, protocolsDisabled: v } })}
        />
      </FieldRow>
      <FieldRow id="http-set-ciphers" label={t('settings.cipherSuites')}>
        <Select
          id="http-set-ciphers"
          mode="multiple"
          disabled={local}
          value={(ssl.cipherSuites ?? []).filter((c): c is string => typeof c === 'string')}
          options={CIPHERS.map((x) => ({ value: x, label: x }))}
          onChange={(v: string[]) => put({ ssl: { ...ssl, cipherSuites: v } })}
        />
      </FieldRow>
      {sw('http-set-redirects', t('settings.redirects'), redirect.allowAutomaticallyRedirects, (v) => put({ redirect: { ...redirect, allowAutomaticallyRedirects: v } }))}
      <FieldRow id="http-set-max-redirects" label={t('settings.maxRedirects')}>
        <InputNumber id="http-set-max-redirects" min={0} disabled={local} value={redirect.maxNumbersOfRedirect ?? 10} onChange={(v) => put({ redirect: { ...redirect, maxNumbersOfRedirect: v ?? 0 } })} />
      </FieldRow>
      {sw('http-set-url-encoding', t('settings.urlEncoding'), s.urlEncodingEnabled, (v) => put({ urlEncodingEnabled: v }))}
      <FieldRow id="http-set-timeout" label={t('settings.timeout')}>
        <InputNumber id="http-set-timeout" min={0} disabled={local} value={s.requestTimeout ?? 0} onChange={(v) => put({ requestTimeout: v ?? 0 })} />
      </FieldRow>
      {sw('http-set-strict', t('settings.strictParser'), s.enableStrictHttpParser, (v) => put({ enableStrictHttpParser: v }))}
    </Form>
  );
}
