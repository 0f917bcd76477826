// A topic's statistics: start an analysis, follow it (read every second
// while it runs) and show its result, in total and per partition.
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Empty, Progress, Table } from 'antd';
import { useEffect, useState } from 'react';
import { analyzeTopic, cancelTopicAnalysis } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { isResponseError } from '../../api/runtime';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { formatBytes } from '../../shared/bytes';
import { LoadFailed } from '../../shared/LoadFailed';
import { useCluster } from '../cluster';
import { kafkaKeys } from '../keys';
import { kafkaTexts } from '../texts';
import { formatDate, ReadState, Stat, StatGroup } from '../ui';
import { useTopicAnalysis } from './queries';

type Stats = Model<'TopicAnalysisStatsDto'>;

/** What the analysis read says: none started (404), running, finished, or a failure of the read. */
export function analysisPhase(data: Model<'TopicAnalysis'> | undefined, error: unknown): 'none' | 'running' | 'done' | 'failed' | 'pending' {
  if (error) return isResponseError(error) && error.response.status === 404 ? 'none' : 'failed';
  if (!data) return 'pending';
  if (data.result) return 'done';
  if (data.progress) return 'running';
  return 'none';
}

/** The percentage as shown: cut down to a whole number, followed by " %"; the bar's value clamped to 0..100. */
export function percentShown(p: number | undefined): { text: string; bar: number } {
  const v = typeof p === 'number' && Number.isFinite(p) ? p : 0;
  return { text: `${Math.trunc(v)} %`, bar: Math.min(100, Math.max(0, v)) };
}

/** Seconds passed since a start, as h:mm:ss. */
export function passedSince(startedAt: number | undefined, now: number): string {
  if (!startedAt) return '';
  const s = Math.max(0, Math.floor((now - startedAt) / 1000));
  const p = (n: number) => String(n).padStart(2, '0');
  return `${Math.floor(s / 3600)}:${p(Math.floor((s % 3600) / 60))}:${p(s % 60)}`;
}

function SizeStats({ title, s }: { title: string; s: Model<'TopicAnalysisSizeStats'> | undefined }) {
  const t = useTexts(kafkaTexts);
  const rows = [
    ['sum', s?.sum], ['min', s?.min], ['max', s?.max], ['avg', s?.avg],
    ['p50', s?.prctl50], ['p75', s?.prctl75], ['p95', s?.prctl95], ['p99', s?.prctl99], ['p999', s?.prctl999],
  ] as const;
  return (
    <StatGroup title={title}>
      {rows.map(([k, v]) => (
        <Stat key={k} label={t(`statistics.${k}`)}>{formatBytes(v ?? 0)}</Stat>
      ))}
    </StatGroup>
  );
}

function StatsView({ s }: { s: Stats }) {
  const t = useTexts(kafkaTexts);
  return (
    <>
      <StatGroup title={t('statistics.messages')}>
        <Stat label={t('statistics.total')}>{s.totalMsgs ?? 0}</Stat>
        <Stat label={t('statistics.offsets')}>{`${s.minOffset ?? 0} - ${s.maxOffset ?? 0}`}</Stat>
        <Stat label={t('statistics.dates')}>{`${formatDate(s.minTimestamp)} - ${formatDate(s.maxTimestamp)}`}</Stat>
        <Stat label={t('statistics.nullKeys')}>{s.nullKeys ?? 0}</Stat>
        <Stat label={t('statistics.uniqueKeys')}>{s.approxUniqKeys ?? 0}</Stat>
        <Stat label={t('statistics.nullValues')}>{s.nullValues ?? 0}</Stat>
        <Stat label={t('statistics.uniqueValues')}>{s.approxUniqValues ?? 0}</Stat>
      </StatGroup>
      <SizeStats title={t('statistics.keySize')} s={s.keySize} />
      <SizeStats title={t('statistics.valueSize')} s={s.valueSize} />
    </>
  );
}

export function Statistics({ cluster, topic }: { cluster: string; topic: string }) {
  const t = useTexts(kafkaTexts);
  const c = useCluster();
  const qc = useQueryClient();
  const fail = useFailure();
  const q = useTopicAnalysis(cluster, topic);
  const [now, setNow] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  const phase = analysisPhase(q.data, q.error);

  useEffect(() => {
    if (phase !== 'running') return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [phase]);

  const act = async (call: () => Promise<unknown>, done: string) => {
    setBusy(true);
    try {
      await call();
      showSuccess(done);
      await readAnew(qc, kafkaKeys.topicPart(cluster, topic, 'analysis'));
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  const start = () => act(() => analyzeTopic({ clusterName: cluster, topicName: topic }), t('statistics.started'));
  const stop = () => act(() => cancelTopicAnalysis({ clusterName: cluster, topicName: topic }), t('statistics.stopped'));

  return (
    <div className="zevu-kafka-statistics" data-screen="kafka-topic-statistics" data-phase={phase}>
      <ReadState pending={phase === 'pending'} error={phase === 'failed' ? q.error : null} onRetry={() => void q.refetch()}>
        {phase === 'none' ? (
          <Empty description={t('statistics.none')}>
            {c.may('canStartAnalyzeTopic') ? (
              <Button type="primary" loading={busy} onClick={() => void start()}>
                {t('statistics.start')}
              </Button>
            ) : null}
          </Empty>
        ) : null}
        {phase === 'running' && q.data?.progress ? (
          <div className="zevu-kafka-analysis-running">
            <Progress percent={percentShown(q.data.progress.completenessPercent).bar} format={() => percentShown(q.data?.progress?.completenessPercent).text} aria-label={t('statistics.progress')} />
            <Button danger loading={busy} onClick={() => void stop()} style={{ margin: '8px 0' }}>
              {t('statistics.stop')}
            </Button>
            <StatGroup>
              <Stat label={t('statistics.startedAt')}>{formatDate(q.data.progress.startedAt)}</Stat>
              <Stat label={t('statistics.passed')}>{passedSince(q.data.progress.startedAt, now)}</Stat>
              <Stat label={t('statistics.scannedMessages')}>{q.data.progress.msgsScanned ?? 0}</Stat>
              <Stat label={t('statistics.scannedBytes')}>{formatBytes(q.data.progress.bytesScanned ?? 0)}</Stat>
            </StatGroup>
          </div>
        ) : null}
        {phase === 'done' && q.data?.result ? (
          <div className="zevu-kafka-analysis-done">
            <div className="zevu-kafka-toolbar">
              <Stat label={t('statistics.finishedAt')}>{formatDate(q.data.result.finishedAt)}</Stat>
              {c.may('canRestartAnalyzeTopic') ? (
                <Button loading={busy} onClick={() => void start()}>
                  {t('statistics.restart')}
                </Button>
              ) : null}
            </div>
            {q.data.result.error ? <LoadFailed error={t('statistics.error', { error: q.data.result.error })} /> : null}
            {q.data.result.totalStats ? <StatsView s={q.data.result.totalStats} /> : null}
            <Table<Stats>
              size="small"
              rowKey={(s) => String(s.partition)}
              dataSource={q.data.result.partitionStats ?? []}
              pagination={false}
              expandable={{ expandedRowRender: (s) => <StatsView s={s} /> }}
              columns={[
                { key: 'partition', title: t('statistics.partitionId'), render: (_v, s) => s.partition },
                { key: 'total', title: t('statistics.partitionTotal'), render: (_v, s) => s.totalMsgs ?? 0 },
                { key: 'min', title: t('statistics.minOffset'), render: (_v, s) => s.minOffset ?? 0 },
                { key: 'max', title: t('statistics.maxOffset'), render: (_v, s) => s.maxOffset ?? 0 },
              ]}
            />
          </div>
        ) : null}
      </ReadState>
    </div>
  );
}
