// The address list ("all-addresses"): search, the three stored switches,
// stars, and per row purge, pause/resume and delete; "Добавить адрес".
import { PlusOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Table } from 'antd';
import { useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { deleteAddress, getAllBrokerAddresses, pauseAddress, purgeAddress, resumeAddress } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useUserSettings } from '../../shared/settings';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { useFilledAddress } from '../../shared/addressNow';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { useFavoriteChange } from '../../shared/favorites/useFavorite';
import { DeleteHoldingDialog } from '../../shared/DeleteHoldingDialog';
import { ListSwitch, favoriteColumn, useStoredSwitch } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { MenuButton } from '../../shared/MenuButton';
import { artemisKeys } from '../keys';
import { ADDRESS_SWITCHES, addressesQuery, storedSwitch, withListDefaults, withStoredSwitch, type AddressSwitch } from '../lists';
import { artemisPaths } from '../paths';
import { artemisTexts } from '../texts';
import { Pager, SearchBox, useListParams } from '../ui';

type Address = Model<'AddressDto'>;

/**
 * "Удалить адрес": 500 px; an address with queues is deleted (with them) only
 * once "Удалить адрес содержащий очереди" is ticked, and the box starts cleared.
 */
function DeleteAddressDialog({ broker, address, onClose }: { broker: string; address: Address | null; onClose: () => void }) {
  const t = useTexts(artemisTexts);
  const qc = useQueryClient();
  return (
    <DeleteHoldingDialog
      name={address?.name ?? null}
      holds={(address?.queueCount ?? 0) > 0}
      texts={{ title: t('addresses.delete'), question: t('addresses.deleteQuestion'), withContent: t('addresses.deleteWithQueues'), confirm: t('common.confirm'), cancel: t('common.cancel') }}
      className="zevu-artemis-delete-address"
      remove={async (name, ticked) => {
        await deleteAddress({ brokerName: broker, addressName: name, forceDelete: ticked });
        showSuccess(t('addresses.deleted'));
        void readAnew(qc, artemisKeys.addresses(broker));
      }}
      onClose={onClose}
    />
  );
}

function Addresses() {
  const t = useTexts(artemisTexts);
  const { name: broker } = useBrokerPage();
  const settings = useUserSettings();
  const navigate = useNavigate();
  const list = useListParams();
  const fail = useFailure();
  const qc = useQueryClient();
  const favorite = useFavoriteChange();
  const [deleting, setDeleting] = useState<Address | null>(null);
  const stored = (s: string) => storedSwitch(settings.searchSettings, s as AddressSwitch);
  // Shown and read at once with the defaults the address is about to get.
  const params = useFilledAddress((p) => withListDefaults(p, ADDRESS_SWITCHES, stored));
  const query = addressesQuery(broker, params);
  const q = useQuery({ queryKey: artemisKeys.addresses(broker, query), queryFn: () => getAllBrokerAddresses(query), refetchOnMount: 'always', placeholderData: (p) => p });
  const toggle = useStoredSwitch<AddressSwitch>(withStoredSwitch);
  const change = async (fn: () => Promise<unknown>, done: string) => {
    try {
      await fn();
      showSuccess(done);
      void readAnew(qc, artemisKeys.addresses(broker));
    } catch (e) {
      fail(e);
    }
  };
  const rowMenu = (a: Address) => {
    const name = a.name ?? '';
    const p = { brokerName: broker, addressName: name };
    return {
      items: [
        { key: 'purge', label: t('addresses.purge') },
        a.paused ? { key: 'resume', label: t('addresses.resume') } : { key: 'pause', label: t('addresses.pause') },
        { key: 'favorite', label: a.isFavorite ? t('addresses.removeFavorite') : t('addresses.addFavorite') },
        { key: 'delete', label: t('addresses.delete'), danger: true },
      ],
      onClick: ({ key }: { key: string }) => {
        if (key === 'purge') void change(() => purgeAddress(p), t('addresses.purged'));
        else if (key === 'pause') void change(() => pauseAddress(p), t('addresses.paused'));
        else if (key === 'resume') void change(() => resumeAddress(p), t('addresses.resumed'));
        else if (key === 'favorite')
          favorite.mutate({ favorite: { type: 'ADDRESS', resourceName: name, brokerName: broker, brokerType: 'ARTEMIS' }, remove: a.isFavorite === true, addedText: 'added.address', removedText: 'removed.address' });
        else if (key === 'delete') setDeleting(a);
      },
    };
  };
  return (
    <div data-screen="artemis-addresses">
      <div className="zevu-artemis-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
        <div className="zevu-artemis-toolbar-end">
          <Button type="primary" icon={<PlusOutlined />} onClick={() => navigate(artemisPaths.createAddress(broker))}>
            {t('addresses.add')}
          </Button>
        </div>
        <div className="zevu-list-switches">
          {ADDRESS_SWITCHES.map((s) => (
            <ListSwitch key={s} label={t(`addresses.${s}`)} checked={params.get(s) === 'true'} onChange={(on) => toggle(s, on)} />
          ))}
        </div>
      </div>
      {q.error ? (
        <LoadFailed error={q.error} onRetry={() => void q.refetch()} />
      ) : (
        <Table<Address>
          className="zevu-artemis-address-table"
          size="small"
          rowKey={(a) => a.name ?? ''}
          loading={q.isFetching}
          dataSource={q.data?.addresses ?? []}
          pagination={false}
          locale={{ emptyText: t('addresses.empty') }}
          columns={[
            favoriteColumn<Address>({
              title: t('common.favorite'),
              of: { type: 'ADDRESS', brokerName: broker, brokerType: 'ARTEMIS' },
              isFavorite: (a) => a.isFavorite === true,
              addedText: 'added.address',
              removedText: 'removed.address',
            }),
            { key: 'name', title: t('addresses.name'), render: (_v, a) => <Link className="zevu-artemis-address-link" to={artemisPaths.queues(broker, a.name ?? '')}>{a.name}</Link> },
            { key: 'routingTypes', title: t('addresses.routingType'), render: (_v, a) => (a.routingTypes ?? []).join(', ') },
            { key: 'messages', title: t('addresses.messages'), render: (_v, a) => a.messageCount ?? 0 },
            { key: 'queues', title: t('addresses.queues'), render: (_v, a) => a.queueCount ?? 0 },
            { key: 'size', title: t('addresses.size'), render: (_v, a) => formatBytes(a.size ?? 0) },
            {
              key: 'actions',
              width: 50,
              title: <span className="zevu-sr-only">{t('common.actions')}</span>,
              render: (_v, a) => (
                <MenuButton {...rowMenu(a)} label={t('common.rowActions', { name: a.name ?? '' })} />
              ),
            },
          ]}
        />
      )}
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      <DeleteAddressDialog broker={broker} address={deleting} onClose={() => setDeleting(null)} />
    </div>
  );
}

export default function AddressesPage() {
  return (
    <BrokerSection>
      <Addresses />
    </BrokerSection>
  );
}
