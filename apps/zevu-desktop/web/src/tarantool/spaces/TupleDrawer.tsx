// "Новый кортеж": one input per field of the space's definition, each read
// as a value of its field's type; saving inserts the tuple.
import { Drawer, Form, Input } from 'antd';
import { useEffect, useState } from 'react';
import { insertTuple } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { DrawerFooter } from '../../shared/DrawerFooter';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { useFocusReturn } from '../../shared/focus';
import { fieldValue, wrapValues } from '../tarantool';
import { tarantoolTexts } from '../texts';

type SpaceDto = Model<'TarantoolSpaceDto'>;

export function TupleDrawer({ broker, space, open, onClose, onSaved }: { broker: string; space: SpaceDto | undefined; open: boolean; onClose: () => void; onSaved: () => void }) {
  const t = useTexts(tarantoolTexts);
  const fail = useFailure();
  const defs = space?.fieldDefs ?? [];
  const [texts, setTexts] = useState<string[]>([]);
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useFocusReturn(open);
  useEffect(() => {
    if (open) {
      setTexts(defs.map(() => ''));
      setTouched(false);
    }
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  const read = defs.map((d, i) => fieldValue(d, texts[i] ?? ''));
  const bad = read.some((r) => !r.ok);
  const save = async () => {
    setTouched(true);
    const spaceName = space?.name;
    if (bad || !spaceName) return;
    await run(async () => {
      await insertTuple({ brokerName: broker, spaceName, tarantoolInsertTupleRequestDto: { values: wrapValues(read.map((r) => (r.ok ? r.value : null))) } });
      showSuccess(t('tuples.created'));
      onSaved();
      onClose();
    });
  };
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('tuples.drawer')}
      width={520}
      destroyOnHidden
      className="zevu-tnt-tuple-drawer"
      footer={<DrawerFooter cancel={t('common.cancel')} onCancel={onClose} submit={t('common.save')} onSubmit={() => void save()} disabled={touched && bad} busy={busy} />}
    >
      <Form layout="vertical" component="div">
        {defs.map((d, i) => {
          const id = `tnt-field-${i}`;
          const r = read[i];
          const hint = `${(d.type ?? 'ANY').toLowerCase()}${d.nullable ? `, ${t('tuples.nullable')}` : ''}`;
          return (
            <FieldRow
              key={id}
              id={id}
              label={d.name || String(i + 1)}
              required={!d.nullable && d.type !== 'STRING'}
              extra={<span className="zevu-tnt-field-hint">{hint}</span>}
              help={touched && r && !r.ok ? t(`tuples.problem.${r.problem}`) : undefined}
            >
              <Input id={id} value={texts[i] ?? ''} onChange={(e) => setTexts(texts.map((x, j) => (j === i ? e.target.value : x)))} autoFocus={i === 0} />
            </FieldRow>
          );
        })}
      </Form>
    </Drawer>
  );
}
