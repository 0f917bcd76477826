// The key browser ("keys"): search, the display settings, the tree and the
// selected key's value; the dialog that creates a key.
import { PlusOutlined, SettingOutlined } from '@ant-design/icons';
import { Button, Checkbox, Input, InputNumber, Modal, Radio, Select } from 'antd';
import { useEffect, useState } from 'react';
import { addRedisKey, addRedisListValue, addRedisMapValue, addRedisSetValue, createRedisStream } from '../../api/gen/operations';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { PAGE_DEFAULT, PAGE_MAX, PAGE_MIN, isoDuration, pageSizeValid } from '../redis';
import { redisTexts } from '../texts';
import { useRefreshKeys } from '../ui';
import { KeyTree, type TreeQuery } from './KeyTree';
import { ValuePane } from './ValuePane';

type Display = Omit<TreeQuery, 'search'>;
const DEFAULT_DISPLAY: Display = { sortOrder: 'ASC', perPage: PAGE_DEFAULT, deepSearch: false };

function DisplaySettings({ open, value, onApply, onClose }: { open: boolean; value: Display; onApply: (d: Display) => void; onClose: () => void }) {
  const t = useTexts(redisTexts);
  const [d, setD] = useState<{ sortOrder: 'ASC' | 'DESC'; perPage: number | null; deepSearch: boolean }>(value);
  useEffect(() => {
    if (open) setD(value);
  }, [open]);
  const ok = pageSizeValid(d.perPage);
  return (
    <Modal
      open={open}
      title={t('keys.settings')}
      onCancel={onClose}
      footer={[
        <Button key="reset" onClick={() => setD(DEFAULT_DISPLAY)}>{t('common.reset')}</Button>,
        <Button key="apply" type="primary" disabled={!ok} onClick={() => ok && onApply({ sortOrder: d.sortOrder, perPage: d.perPage as number, deepSearch: d.deepSearch })}>
          {t('common.apply')}
        </Button>,
      ]}
    >
      <FieldRow id="redis-sort" label={t('keys.sort')} layout="vertical">
        <Radio.Group id="redis-sort" value={d.sortOrder} onChange={(e) => setD({ ...d, sortOrder: e.target.value })}>
          <Radio.Button value="ASC">{t('keys.sortAsc')}</Radio.Button>
          <Radio.Button value="DESC">{t('keys.sortDesc')}</Radio.Button>
        </Radio.Group>
      </FieldRow>
      <FieldRow id="redis-per-page" label={t('keys.perPage')} layout="vertical" help={ok ? undefined : t('keys.range', { min: PAGE_MIN, max: PAGE_MAX })}>
        <InputNumber id="redis-per-page" value={d.perPage} onChange={(v) => setD({ ...d, perPage: typeof v === 'number' ? v : null })} />
      </FieldRow>
      <Checkbox checked={d.deepSearch} onChange={(e) => setD({ ...d, deepSearch: e.target.checked })}>{t('keys.deep')}</Checkbox>
    </Modal>
  );
}

const TYPES = [
  { value: 'STRING', label: 'String' },
  { value: 'LIST', label: 'List' },
  { value: 'SET', label: 'Set' },
  { value: 'ZSET', label: 'Zset' },
  { value: 'HASH', label: 'Hash' },
  { value: 'STREAM', label: 'Stream' },
];

interface NewKey { name: string; type: string; hours: number | null; minutes: number | null; seconds: number | null; field: string; value: string }

/** Whether the creation form may be confirmed: name and type, and the value (and field) its type needs. */
export function newKeyValid(k: NewKey): boolean {
  if (!k.name.trim() || !k.type) return false;
  if (['LIST', 'SET', 'ZSET', 'HASH'].includes(k.type) && k.value === '') return false;
  if (k.type === 'HASH' && k.field === '') return false;
  return true;
}

function CreateKeyDialog({ broker, open, prefix, onClose, onCreated }: { broker: string; open: boolean; prefix: string; onClose: () => void; onCreated: (k: string) => void }) {
  const t = useTexts(redisTexts);
  const fail = useFailure();
  const refresh = useRefreshKeys(broker);
  const blank = (): NewKey => ({ name: prefix, type: 'STRING', hours: null, minutes: null, seconds: null, field: '', value: '' });
  const [k, setK] = useState<NewKey>(blank);
  const { busy, run } = useSubmit(fail);
  useEffect(() => {
    if (open) setK(blank());
  }, [open]);
  const submit = async () => {
    const expiration = isoDuration(k.hours, k.minutes, k.seconds);
    const key = k.name;
    await run(async () => {
      if (k.type === 'LIST') await addRedisListValue({ brokerName: broker, key, value: k.value, expiration });
      else if (k.type === 'SET' || k.type === 'ZSET') await addRedisSetValue({ brokerName: broker, key, value: k.value, expiration });
      else if (k.type === 'HASH') await addRedisMapValue({ brokerName: broker, key, field: k.field, value: k.value, expiration });
      else if (k.type === 'STREAM') await createRedisStream({ brokerName: broker, streamName: key });
      else await addRedisKey({ brokerName: broker, key, type: 'STRING', expiration, value: k.value === '' ? undefined : k.value });
      showSuccess(t('create.created'));
      refresh();
      onCreated(key);
      onClose();
    });
  };
  const num = (id: string, label: string, v: number | null, set: (n: number | null) => void) => (
    <FieldRow id={id} label={label} layout="vertical">
      <InputNumber id={id} min={0} precision={0} value={v} onChange={(n) => set(typeof n === 'number' ? n : null)} />
    </FieldRow>
  );
  return (
    <Modal
      open={open}
      title={t('create.title')}
      okText={t('common.confirm')}
      cancelText={t('common.cancel')}
      okButtonProps={{ disabled: !newKeyValid(k), loading: busy }}
      onOk={() => void submit()}
      onCancel={onClose}
      destroyOnHidden
    >
      <FieldRow id="redis-new-name" label={t('create.name')} layout="vertical" required>
        <Input id="redis-new-name" value={k.name} onChange={(e) => setK({ ...k, name: e.target.value })} />
      </FieldRow>
      <FieldRow id="redis-new-type" label={t('create.type')} layout="vertical" required>
        <Select id="redis-new-type" value={k.type} options={TYPES} onChange={(type) => setK({ ...k, type })} />
      </FieldRow>
      {k.type !== 'STREAM' ? (
        <fieldset className="zevu-redis-expiry">
          <legend>{t('create.expiry')}</legend>
          {num('redis-new-hours', t('create.hours'), k.hours, (hours) => setK({ ...k, hours }))}
          {num('redis-new-minutes', t('create.minutes'), k.minutes, (minutes) => setK({ ...k, minutes }))}
          {num('redis-new-seconds', t('create.seconds'), k.seconds, (seconds) => setK({ ...k, seconds }))}
        </fieldset>
      ) : null}
      {k.type === 'HASH' ? (
        <FieldRow id="redis-new-field" label={t('create.field')} layout="vertical" required>
          <Input id="redis-new-field" value={k.field} onChange={(e) => setK({ ...k, field: e.target.value })} />
        </FieldRow>
      ) : null}
      {k.type !== 'STREAM' ? (
        <FieldRow id="redis-new-value" label={t('create.value')} layout="vertical" required={k.type !== 'STRING'}>
          <Input.TextArea id="redis-new-value" rows={3} value={k.value} onChange={(e) => setK({ ...k, value: e.target.value })} />
        </FieldRow>
      ) : null}
    </Modal>
  );
}

function Keys({ broker }: { broker: string }) {
  const t = useTexts(redisTexts);
  const [search, setSearch] = useDebouncedParam('q');
  const [typed, setTyped] = useState(search);
  const [display, setDisplay] = useState<Display>(DEFAULT_DISPLAY);
  const [settings, setSettings] = useState(false);
  const [creating, setCreating] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [pages, setPages] = useState(0);
  return (
    <div className="zevu-redis-keys" data-screen="redis-keys" data-pages={pages}>
      <div className="zevu-redis-toolbar">
        <Input.Search
          allowClear
          style={{ width: 350 }}
          placeholder={t('keys.search')}
          aria-label={t('keys.search')}
          value={typed}
          onChange={(e) => {
            setTyped(e.target.value);
            setSearch(e.target.value);
          }}
        />
        <Button icon={<SettingOutlined />} onClick={() => setSettings(true)}>{t('keys.settings')}</Button>
        <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)}>{t('keys.add')}</Button>
      </div>
      <div className="zevu-redis-split">
        <KeyTree broker={broker} query={{ ...display, search }} selected={selected} onSelect={setSelected} onPages={setPages} />
        <ValuePane broker={broker} keyName={selected} onDeleted={() => setSelected(null)} />
      </div>
      <DisplaySettings
        open={settings}
        value={display}
        onClose={() => setSettings(false)}
        onApply={(d) => {
          setDisplay(d);
          setSettings(false);
        }}
      />
      <CreateKeyDialog
        broker={broker}
        open={creating}
        prefix={selected ? `${selected}:` : ''}
        onClose={() => setCreating(false)}
        onCreated={(k) => setSelected(k)}
      />
    </div>
  );
}

export default function KeysPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Keys broker={name} />
    </BrokerSection>
  );
}
