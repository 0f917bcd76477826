// The management screen's broker list: filter row, tiles, pager, and the
// add, edit, copy, show/hide, enable/disable and delete actions.
import { InfoCircleOutlined, MoreOutlined, PlusOutlined, WarningOutlined } from '@ant-design/icons';
import { Button, Dropdown, Empty, Form, Input, Modal, Pagination, Select, Skeleton, Spin, Switch } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useRoles } from '../shared/auth';
import { confirmDialog } from '../shared/confirm';
import { PageTitle } from '../shared/PageTitle';
import { showToast } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { useChangeAddress, useFilledAddress } from '../shared/addressNow';
import { ClickPopover } from '../shared/ClickPopover';
import { useSubmit } from '../shared/dialogs';
import { focusBack, useFocusReturn } from '../shared/focus';
import { FieldRow } from '../shared/form';
import { sharedTexts } from '../shared/texts';
import { useDebouncedParam } from '../shared/useDebouncedParam';
import { brokerCalls, useManagementBrokers, useRefreshAfterChange } from './api';
import { BrokerDrawer, type DrawerState } from './BrokerDrawer';
import { FamilyIcon } from './FamilyIcon';
import { FAMILIES, isFamily } from './families';
import type { BrokerRecord } from './form/submit';
import { infoRows } from './info';
import { sortTiles } from './order';
import { brokersTexts } from './texts';

const PER_PAGE = 15;

function InfoPopover({ broker }: { broker: BrokerRecord }) {
  const t = useTexts(brokersTexts);
  const s = useTexts(sharedTexts);
  const rows = infoRows(broker);
  const content = rows.length ? (
    <dl className="zevu-broker-info">
      {rows.map((r) => (
        <div key={r.label} className="zevu-broker-info-row">
          <dt>{t(r.label)}</dt>
          <dd>{r.value}</dd>
        </div>
      ))}
    </dl>
  ) : (
    <span>{t('brokers.noInfo')}</span>
  );
  return (
    <ClickPopover content={content} placement="bottomLeft" rootClassName="zevu-broker-info-popover">
      <Button type="text" size="small" icon={<InfoCircleOutlined />} aria-label={t('brokers.info')} className="zevu-tile-info" />
    </ClickPopover>
  );
}

function CopyDialog({ broker, onClose, opener }: { broker: BrokerRecord | null; onClose: () => void; opener: HTMLElement | null }) {
  const t = useTexts(brokersTexts);
  const s = useTexts(sharedTexts);
  const refreshAfterChange = useRefreshAfterChange();
  const fail = useFailure();
  const [name, setName] = useState('');
  const { busy, run } = useSubmit(fail);
  useEffect(() => setName(broker?.name ?? ''), [broker]);
  useFocusReturn(!!broker, opener, addButton);
  const valid = name.trim() !== '';
  const changed = name !== (broker?.name ?? '');
  const copy = async () => {
    if (!broker || typeof broker.id !== 'number') return;
    const id = broker.id;
    await run(async () => {
      await brokerCalls.copy(id, name.trim());
      refreshAfterChange(false);
      showToast({ kind: 'success', description: t('brokers.copied') });
      onClose();
    });
  };
  return (
    <Modal
      open={!!broker}
      title={t('brokers.copyTitle')}
      width={500}
      onCancel={onClose}
      destroyOnHidden
      rootClassName="zevu-copy-dialog"
      closable={{ 'aria-label': s('common.close') }}
      okText={t('brokers.copy')}
      cancelText={s('common.cancel')}
      okButtonProps={{ disabled: !valid || !changed, loading: busy }}
      onOk={() => void copy()}
    >
      <Form layout="vertical" onFinish={() => valid && changed && void copy()}>
        <FieldRow id="brokerName" label={t('brokerForm.name')} required help={valid ? undefined : t('brokerForm.rules.required')}>
          <Input id="brokerName" value={name} onChange={(e) => setName(e.target.value)} autoFocus autoComplete="off" />
        </FieldRow>
      </Form>
    </Modal>
  );
}

/** The list's own button, where the focus goes when a tile's control is gone. */
const addButton = () => document.querySelector<HTMLElement>('.zevu-add-broker');

function Tile({ broker, onEdit, onCopy }: { broker: BrokerRecord; onEdit: (from: HTMLElement | null) => void; onCopy: (from: HTMLElement | null) => void }) {
  const t = useTexts(brokersTexts);
  const s = useTexts(sharedTexts);
  const refreshAfterChange = useRefreshAfterChange();
  const fail = useFailure();
  const roles = useRoles();
  const { busy, run } = useSubmit(fail);
  const may = roles.can('canUpdateBrokersList');
  const id = broker.id ?? NaN;
  const actions = useRef<HTMLButtonElement>(null);

  const setEnabled = async (on: boolean) => {
    await run(async () => {
      if (on) {
        const stored = await brokerCalls.enable(id);
        refreshAfterChange(false);
        if (stored.enabled === true) showToast({ kind: 'success', description: t('brokers.enabled') });
        else showToast({ kind: 'info', title: t('brokers.errorTitle'), description: t('brokers.notVerified') });
      } else {
        await brokerCalls.disable(id);
        refreshAfterChange(false);
        showToast({ kind: 'success', description: t('brokers.disabled') });
      }
    });
  };

  const remove = () =>
    confirmDialog({
      message: t('brokers.deleteQuestion', { brokerName: broker.name ?? '' }),
      returnFocus: actions.current,
      returnFallback: addButton,
      onConfirm: async () => {
        await run(async () => {
          await brokerCalls.remove(id);
          refreshAfterChange(true);
          showToast({ kind: 'success', description: t('brokers.deleted') });
        });
      },
    });

  const items = [
    { key: 'edit', label: s('common.edit'), onClick: () => onEdit(actions.current) },
    { key: 'copy', label: t('brokers.copy'), onClick: () => onCopy(actions.current) },
    broker.enabled
      ? { key: 'hide', label: t('brokers.hide'), onClick: () => (focusBack(actions.current), void setEnabled(false)) }
      : { key: 'show', label: t('brokers.show'), onClick: () => (focusBack(actions.current), void setEnabled(true)) },
    { key: 'delete', label: s('common.delete'), danger: true, onClick: remove },
  ];

  return (
    <div className="zevu-broker-tile" data-broker={broker.name} data-type={broker.type} data-enabled={broker.enabled === true}>
      <FamilyIcon type={broker.type} />
      <span className="zevu-tile-name" title={broker.name}>
        {broker.name}
      </span>
      <InfoPopover broker={broker} />
      {broker.lastError ? (
        <ClickPopover content={<div className="zevu-tile-error-text">{String(broker.lastError)}</div>} rootClassName="zevu-tile-error-popover">
          <Button size="small" danger icon={<WarningOutlined />} className="zevu-tile-error">
            {t('brokers.error')}
          </Button>
        </ClickPopover>
      ) : null}
      <span className="zevu-tile-tools">
        {may ? (
          <Dropdown menu={{ items }} trigger={['click']} rootClassName="zevu-tile-menu" autoFocus>
            <Button ref={actions} type="text" size="small" icon={<MoreOutlined />} aria-label={t('brokers.tileActions', { name: broker.name ?? '' })} className="zevu-tile-actions" />
          </Dropdown>
        ) : null}
        {busy ? (
          <Spin size="small" className="zevu-tile-spinner" />
        ) : (
          <Switch size="small" checked={broker.enabled === true} onChange={(v) => void setEnabled(v)} disabled={!may} className="zevu-tile-switch" aria-label={t('brokers.enabledSwitch')} />
        )}
      </span>
    </div>
  );
}

/** The address with the page and page size it lacks; null when it has both. */
function withPaging(p: URLSearchParams): URLSearchParams | null {
  if (p.has('page') && p.has('perPage')) return null;
  const next = new URLSearchParams(p);
  if (!next.has('page')) next.set('page', '1');
  if (!next.has('perPage')) next.set('perPage', String(PER_PAGE));
  return next;
}

export default function ManagementBrokers() {
  const t = useTexts(brokersTexts);
  const s = useTexts(sharedTexts);
  const roles = useRoles();
  const changeAddress = useChangeAddress();
  const [drawer, setDrawer] = useState<DrawerState>({ open: false });
  const [copying, setCopying] = useState<BrokerRecord | null>(null);
  const copyFrom = useRef<HTMLElement | null>(null);
  const [search, setSearch] = useDebouncedParam('search');

  // The address always names its page and page size.
  const params = useFilledAddress(withPaging);

  const page = Number(params.get('page') ?? 1) || 1;
  const perPage = Number(params.get('perPage') ?? PER_PAGE) || PER_PAGE;
  const type = params.get('type') ?? '';
  const list = useManagementBrokers({ page, perPage, search: params.get('search') ?? undefined, type: isFamily(type) ? type : undefined });
  const tiles = useMemo(() => sortTiles(list.data?.brokers ?? []), [list.data]);
  const pageCount = list.data?.pageCount ?? 0;

  const chooseType = (v: string) =>
    changeAddress((next) => {
      if (v) next.set('type', v);
      else next.delete('type');
      next.set('page', '1');
      next.set('perPage', String(PER_PAGE));
    });

  return (
    <div className="zevu-screen zevu-management-brokers" data-screen="management-brokers-list">
      <PageTitle>
        <h2 className="zevu-page-title">{t('managementTitle')}</h2>
      </PageTitle>
      <div className="zevu-filter-row" data-guide-id="management-broker-filter">
        <Input.Search
          allowClear
          aria-label={s('common.search')}
          placeholder={s('common.search')}
          style={{ width: 300 }}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          className="zevu-brokers-search"
        />
        <Select
          style={{ width: 340 }}
          value={type || undefined}
          placeholder={s('common.chooseBroker')}
          aria-label={t('brokers.typeFilter')}
          onChange={(v: string | undefined) => chooseType(v ?? '')}
          options={[{ value: '', label: t('brokers.showAll') }, ...FAMILIES.map((f) => ({ value: f.type, label: f.label }))]}
          className="zevu-brokers-type"
          popupClassName="zevu-select-brokers-type"
          prefix={<span className="zevu-select-label">{t('brokers.typeFilter')}</span>}
        />
        <span style={{ flex: 1 }} />
        {roles.can('canUpdateBrokersList') ? (
          <Button type="primary" icon={<PlusOutlined />} onClick={() => setDrawer({ open: true })} className="zevu-add-broker" data-guide-id="management-add-broker">
            {t('brokers.addTitle')}
          </Button>
        ) : null}
      </div>
      {roles.can('canViewBrokersList') ? (
        <section className="zevu-broker-tiles" aria-busy={list.isPending} data-testid="management-broker-list">
          {list.isPending ? (
            <Skeleton active />
          ) : tiles.length === 0 ? (
            <Empty description={s('common.noData')} />
          ) : (
            tiles.map((b) => (
              <Tile
                key={`${b.id}`}
                broker={b}
                onEdit={(from) => setDrawer({ open: true, broker: b, returnFocus: from })}
                onCopy={(from) => {
                  copyFrom.current = from;
                  setCopying(b);
                }}
              />
            ))
          )}
        </section>
      ) : null}
      <Pagination
        // With no pages the pager keeps its arrows and shows no page: the
        // pager's own stand-in page "1" is hidden.
        className={pageCount > 0 ? 'zevu-brokers-pager' : 'zevu-brokers-pager zevu-pager-empty'}
        current={page}
        pageSize={perPage}
        total={pageCount * perPage}
        showSizeChanger={false}
        hideOnSinglePage={false}
        onChange={(p) => changeAddress((next) => void next.set('page', String(p)))}
      />
      {/* Closing keeps what the drawer shows until it has slid away. */}
      <BrokerDrawer state={drawer} onClose={() => setDrawer((d) => ({ ...d, open: false }))} />
      <CopyDialog broker={copying} onClose={() => setCopying(null)} opener={copyFrom.current} />
    </div>
  );
}
