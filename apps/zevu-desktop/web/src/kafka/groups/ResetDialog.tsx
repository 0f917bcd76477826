// The offset reset dialog of a consumer group: topic, reset type, the
// topic's partitions, and the date or the offsets the type needs.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Form, Input, Modal, Select } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { getConsumerGroup, resetConsumerGroupOffsets } from '../../api/gen/operations';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { kafkaKeys } from '../keys';
import { kafkaTexts } from '../texts';
import { ReadState } from '../ui';
import { checkReset, groupTopics, hasProblems, RESET_TYPES, resetBody, type ResetForm, type ResetProblems } from './groups';
import { FieldRow } from '../../shared/form';

export function useGroup(cluster: string, id: string, enabled = true) {
  return useQuery({
    queryKey: kafkaKeys.group(cluster, id),
    queryFn: () => getConsumerGroup({ brokerName: cluster, id }),
    refetchOnMount: 'always',
    enabled,
  });
}

export function ResetDialog({ cluster, group, onClose }: { cluster: string; group: string; onClose: () => void }) {
  const t = useTexts(kafkaTexts);
  const fail = useFailure();
  const q = useGroup(cluster, group);
  const topics = useMemo(() => groupTopics(q.data?.partitions), [q.data]);
  const [form, setForm] = useState<ResetForm>({ topic: '', resetType: 'EARLIEST', partitions: [], date: '', offsets: {} });
  const [problems, setProblems] = useState<ResetProblems>({});
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!form.topic && topics.length) setForm((f) => ({ ...f, topic: topics[0].topic }));
  }, [topics, form.topic]);
  const partitions = topics.find((x) => x.topic === form.topic)?.partitions.map((p) => p.partition) ?? [];
  const set = (patch: Partial<ResetForm>) => {
    const next = { ...form, ...patch };
    setForm(next);
    if (hasProblems(problems)) setProblems(checkReset(next));
  };
  const qc = useQueryClient();
  const confirm = async () => {
    const p = checkReset(form);
    setProblems(p);
    if (hasProblems(p)) return;
    setBusy(true);
    try {
      await resetConsumerGroupOffsets({ brokerName: cluster, id: group, kafkaConsumerGroupOffsetsReset: resetBody(form) });
      // The group's page, the group lists and the topic's groups show the
      // new offsets and lag at once, not after a reload.
      void readAnew(qc, kafkaKeys.group(cluster, group));
      void readAnew(qc, kafkaKeys.groups(cluster));
      void readAnew(qc, kafkaKeys.topicPart(cluster, form.topic, 'groups'));
      showSuccess(t('reset.done', { consumerGroupID: group }));
      onClose();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      open
      title={t('reset.title', { consumerGroupID: group })}
      onCancel={onClose}
      onOk={() => void confirm()}
      okText={t('common.confirm')}
      cancelText={t('common.cancel')}
      okButtonProps={{ loading: busy, disabled: !q.data }}
      className="zevu-kafka-reset-dialog"
      destroyOnHidden
    >
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        <Form layout="vertical">
          <FieldRow id="zevu-kafka-reset-topic" label={t('reset.topic')} required help={problems.topic ? t(problems.topic) : undefined}>
            <Select
              id="zevu-kafka-reset-topic"
              value={form.topic || undefined}
              onChange={(v: string) => set({ topic: v, partitions: [], offsets: {} })}
              options={topics.map((x) => ({ value: x.topic, label: x.topic }))}
              popupClassName="zevu-kafka-reset-topics"
            />
          </FieldRow>
          <FieldRow id="zevu-kafka-reset-type" label={t('reset.type')} required>
            <Select
              id="zevu-kafka-reset-type"
              value={form.resetType}
              onChange={(v) => set({ resetType: v })}
              options={RESET_TYPES.map((r) => ({ value: r, label: r }))}
              popupClassName="zevu-kafka-reset-types"
            />
          </FieldRow>
          <FieldRow id="zevu-kafka-reset-partitions" label={t('reset.partitions')}>
            <Select<number[]>
              id="zevu-kafka-reset-partitions"
              mode="multiple"
              allowClear
              value={form.partitions}
              onChange={(v) => set({ partitions: v })}
              options={partitions.map((p) => ({ value: p, label: t('common.partition', { partition: p }) }))}
              popupClassName="zevu-kafka-reset-partition-list"
            />
          </FieldRow>
          {form.resetType === 'TIMESTAMP' ? (
            <FieldRow id="zevu-kafka-reset-date" label={t('reset.date')} required help={problems.date ? t(problems.date) : undefined}>
              <Input id="zevu-kafka-reset-date" type="datetime-local" step={1} value={form.date} onChange={(e) => set({ date: e.target.value })} />
            </FieldRow>
          ) : null}
          {form.resetType === 'OFFSET'
            ? [...form.partitions].sort((a, b) => a - b).map((p) => (
                <FieldRow
                  key={p}
                  id={`zevu-kafka-reset-offset-${p}`}
                  label={t('reset.offset', { partition: p })}
                  required
                  help={problems.offsets?.[p] ? t(problems.offsets[p]) : undefined}
                >
                  <Input id={`zevu-kafka-reset-offset-${p}`} inputMode="numeric" value={form.offsets[p] ?? ''} onChange={(e) => set({ offsets: { ...form.offsets, [p]: e.target.value } })} />
                </FieldRow>
              ))
            : null}
        </Form>
      </ReadState>
    </Modal>
  );
}
