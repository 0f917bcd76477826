// "Создание адреса" ("all-addresses/create-address"): name and routing
// type ("MULTICAST, ANYCAST" creates the address with both); success and
// "Отмена" go back to the list.
import { Button, Form, Input, Select, Space } from 'antd';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { createAddresses } from '../../api/gen/operations';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { artemisKeys } from '../keys';
import { ADDRESS_TYPES, routingTypesOf } from '../lists';
import { artemisPaths } from '../paths';
import { artemisTexts } from '../texts';
import '../artemis.css';

function CreateAddress() {
  const t = useTexts(artemisTexts);
  const { name: broker } = useBrokerPage();
  const navigate = useNavigate();
  const fail = useFailure();
  const qc = useQueryClient();
  const [name, setName] = useState('');
  const [type, setType] = useState<string>('MULTICAST');
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  const back = () => navigate(artemisPaths.addresses(broker));
  const submit = async () => {
    setTouched(true);
    if (!name.trim()) return;
    await run(async () => {
      await createAddresses({ brokerName: broker, addressName: name.trim(), body: routingTypesOf(type) });
      showSuccess(t('addresses.created'));
      void readAnew(qc, artemisKeys.addresses(broker));
      back();
    });
  };
  return (
    <Form layout="vertical" component="div" className="zevu-artemis-form" data-screen="artemis-create-address">
      <h4>{t('addresses.createTitle')}</h4>
      <FieldRow id="artemis-address-name" label={t('addresses.name')} required help={touched && !name.trim() ? t('common.required') : undefined}>
        <Input id="artemis-address-name" value={name} onChange={(e) => setName(e.target.value)} onBlur={() => setTouched(true)} />
      </FieldRow>
      <FieldRow id="artemis-address-type" label={t('addresses.type')} required>
        <Select id="artemis-address-type" value={type} onChange={setType} options={ADDRESS_TYPES.map((x) => ({ ...x }))} />
      </FieldRow>
      <Space>
        <Button onClick={back}>{t('common.cancel')}</Button>
        <Button type="primary" loading={busy} disabled={!name.trim()} onClick={() => void submit()}>
          {t('common.apply')}
        </Button>
      </Space>
    </Form>
  );
}

export default function CreateAddressPage() {
  return (
    <BrokerSection>
      <CreateAddress />
    </BrokerSection>
  );
}
