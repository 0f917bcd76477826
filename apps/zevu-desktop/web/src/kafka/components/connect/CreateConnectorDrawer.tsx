// "Создание соединения", in two steps. First a plugin, from the SOURCE and
// SINK tabs with a search on the class name; then the connector's name and
// its configuration, either as the form built from the plugin's
// configuration definitions or as JSON text (text that does not read
// leaves the configuration as it was). "Назад" clears the configuration.
import { useQuery } from '@tanstack/react-query';
import { Button, Drawer, Empty, Form, Input, Radio, Spin, Steps, Tabs } from 'antd';
import { useEffect, useMemo, useState, type Dispatch, type SetStateAction } from 'react';
import { createActiveConnector, getActiveConnectors, getConnectorConfigDefinition, getPossibleConnectors } from '../../../api/gen/operations';
import { CodeEditor } from '../../../editor';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { FieldRow } from '../../../shared/form';
import { LoadFailed } from '../../../shared/LoadFailed';
import { componentKeys } from '../keys';
import { componentTexts } from '../texts';
import { awaitRead, canCreate, CLASS_KEY, configText, formGroups, PLUGIN_TYPES, pluginsOf, readConfigText, sentConfig, type Config, type FormGroup, type PluginType } from './connect';

type Mode = 'FORM' | 'JSON';

function PluginStep({ cluster, chosen, onChoose }: { cluster: string; chosen: string | undefined; onChoose: (cls: string) => void }) {
  const t = useTexts(componentTexts);
  const [type, setType] = useState<PluginType>('SOURCE');
  const [search, setSearch] = useState('');
  const plugins = useQuery({ queryKey: componentKeys.plugins(cluster), queryFn: () => getPossibleConnectors({ brokerName: cluster }) });
  const shown = pluginsOf(plugins.data, type, search);
  const list = plugins.isPending ? (
    <Spin />
  ) : plugins.error ? (
    <LoadFailed error={plugins.error} onRetry={() => void plugins.refetch()} />
  ) : shown.length === 0 ? (
    <Empty description={t('connect.noPlugins')} />
  ) : (
    <Radio.Group className="zevu-kafka-connect-plugins" aria-label={t('connect.plugins')} value={chosen} onChange={(e) => onChoose(e.target.value)}>
      {shown.map((p) => (
        <Radio key={p.className} value={p.className} className="zevu-kafka-connect-plugin">
          {p.className}
        </Radio>
      ))}
    </Radio.Group>
  );
  return (
    <div data-screen="kafka-connect-plugins">
      <Tabs activeKey={type} onChange={(k) => setType(PLUGIN_TYPES.find((p) => p === k) ?? 'SOURCE')} items={PLUGIN_TYPES.map((p) => ({ key: p, label: p }))} />
      <Input.Search allowClear placeholder={t('connect.pluginSearch')} aria-label={t('connect.pluginSearch')} value={search} onChange={(e) => setSearch(e.target.value)} />
      {list}
    </div>
  );
}

function ConfigForm({ groups, config, onChange }: { groups: FormGroup[]; config: Config; onChange: (c: Config) => void }) {
  const t = useTexts(componentTexts);
  const [group, setGroup] = useState(0);
  const shown = groups[Math.min(group, groups.length - 1)];
  if (!shown) return null;
  return (
    <div data-screen="kafka-connect-form">
      <Radio.Group
        className="zevu-kafka-connect-groups"
        optionType="button"
        aria-label={t('connect.groups')}
        value={Math.min(group, groups.length - 1)}
        onChange={(e) => setGroup(Number(e.target.value))}
        options={groups.map((g, i) => ({ value: i, label: g.name || t('connect.otherGroup') }))}
      />
      {shown.fields.map((f) => {
        const id = `connect-field-${f.name.replace(/[^\w-]/g, '_')}`;
        const doc = f.documentation ?? t('connect.noDocs');
        return (
          <FieldRow
            key={f.name}
            id={id}
            label={f.label}
            required={f.required}
            tooltip={{ title: <span className="zevu-kafka-connect-doc">{doc}</span> }}
            extra={
              <>
                <div className="zevu-kafka-connect-field-name">{f.name}</div>
                <span className="zevu-sr-only" id={`${id}-doc`}>
                  {doc}
                </span>
              </>
            }
            data-field={f.name}
          >
            <Input
              id={id}
              aria-describedby={`${id}-doc`}
              value={config[f.name] ?? ''}
              placeholder={f.placeholder}
              readOnly={f.readOnly}
              onChange={(e) => onChange({ ...config, [f.name]: e.target.value })}
            />
          </FieldRow>
        );
      })}
    </div>
  );
}

function ConfigStep({ cluster, plugin, name, setName, config, setConfig }: { cluster: string; plugin: string; name: string; setName: (v: string) => void; config: Config; setConfig: Dispatch<SetStateAction<Config>> }) {
  const t = useTexts(componentTexts);
  const [mode, setMode] = useState<Mode>('FORM');
  const [text, setText] = useState(() => configText(config));
  const defs = useQuery({ queryKey: componentKeys.pluginConfig(cluster, plugin), queryFn: () => getConnectorConfigDefinition({ brokerName: cluster, pluginName: plugin }) });
  const groups = useMemo(() => formGroups(defs.data), [defs.data]);
  const form = defs.isPending ? <Spin /> : defs.error ? <LoadFailed error={defs.error} onRetry={() => void defs.refetch()} /> : <ConfigForm groups={groups} config={config} onChange={setConfig} />;
  return (
    <Form layout="vertical" data-screen="kafka-connect-config">
      <FieldRow id="connect-name" label={t('connect.connectorName')} required>
        <Input id="connect-name" value={name} onChange={(e) => setName(e.target.value)} />
      </FieldRow>
      <FieldRow id="connect-class" label={t('connect.className')}>
        <Input id="connect-class" value={plugin} readOnly />
      </FieldRow>
      <Tabs
        activeKey={mode}
        onChange={(k) => {
          if (k === 'JSON') setText(configText(config));
          setMode(k === 'JSON' ? 'JSON' : 'FORM');
        }}
        items={[
          { key: 'FORM', label: 'FORM', children: form },
          {
            key: 'JSON',
            label: 'JSON',
            children: (
              <CodeEditor
                value={text}
                language="json"
                height={420}
                ariaLabel={t('connect.configJson')}
                onChange={(v) => {
                  setText(v);
                  setConfig((prev) => readConfigText(v, prev));
                }}
              />
            ),
          },
        ]}
      />
    </Form>
  );
}

export function CreateConnectorDrawer({ open, onClose, cluster, onCreated }: { open: boolean; onClose: () => void; cluster: string; onCreated: () => void }) {
  const t = useTexts(componentTexts);
  const fail = useFailure();
  const [step, setStep] = useState(0);
  const [plugin, setPlugin] = useState<string | undefined>();
  const [name, setName] = useState('');
  const [config, setConfig] = useState<Config>({});
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    setStep(0);
    setPlugin(undefined);
    setName('');
    setConfig({});
  }, [open]);

  const next = () => {
    if (!plugin) return;
    setConfig({ [CLASS_KEY]: plugin });
    setStep(1);
  };
  const back = () => {
    setConfig({});
    setStep(0);
  };
  const create = async () => {
    setBusy(true);
    try {
      const created = name.trim();
      await createActiveConnector({ brokerName: cluster, connectorName: created, createActiveConnectorJSONRequestBody: sentConfig(config) });
      showSuccess(t('connect.created'));
      // The worker lists a new connector a moment after it has taken it.
      await awaitRead(() => getActiveConnectors({ brokerName: cluster, search: created }), (p) => (p.connectors ?? []).some((c) => c.name === created));
      onCreated();
      onClose();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('connect.createTitle')}
      width={760}
      className="zevu-kafka-connect-create"
      destroyOnHidden
      footer={
        <div className="zevu-kafka-connect-footer">
          {step === 0 ? (
            <Button type="primary" disabled={!plugin} onClick={next}>
              {t('connect.next')}
            </Button>
          ) : (
            <>
              <Button onClick={back}>{t('back')}</Button>
              <Button type="primary" disabled={!canCreate(name, config)} loading={busy} onClick={() => void create()}>
                {t('create')}
              </Button>
            </>
          )}
        </div>
      }
    >
      <Steps size="small" current={step} items={[{ title: t('connect.stepPlugin') }, { title: t('connect.stepConfig') }]} style={{ marginBottom: 16 }} />
      {step === 0 || !plugin ? (
        <PluginStep cluster={cluster} chosen={plugin} onChoose={setPlugin} />
      ) : (
        <ConfigStep cluster={cluster} plugin={plugin} name={name} setName={setName} config={config} setConfig={setConfig} />
      )}
    </Drawer>
  );
}
