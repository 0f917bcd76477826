// A topic's message tab: the search with its direction, depth and the
// extended filter (all in the address), the download of what the filter
// finds, the status line, the live tail and the message table.
import { DownloadOutlined, FilterOutlined, ReloadOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Form, Input, Select, Space } from 'antd';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { getAllTopicMessages } from '../../api/gen/operations';
import { useUserSettings } from '../../shared/settings';
import { useFailure } from '../../shared/useFailure';
import { useLang, useTexts, type TextFn } from '../../i18n';
import { liveEndpoint } from '../../api/address';
import { downloadData, fileNames } from '../../shared/save';
import { useChangeAddress, useFilledAddress } from '../../shared/addressNow';
import { formatBytes } from '../../shared/bytes';
import { LoadFailed } from '../../shared/LoadFailed';
import { loadingPercent, MessageTable, type MessageColumn } from '../../shared/messageTable';
import { counted } from '../../shared/plural';
import { SearchDepthInput, useSearchDepth } from '../../shared/SearchDepth';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { kafkaTexts } from '../texts';
import { useTopicDetails } from '../topic/queries';
import { formatDate } from '../ui';
import {
  applyFilter, checkFilter, clearFilter, DIRECTIONS, directionOf, downloadQuery, FILTER_PARAMS, filterFromAddress, liveFilter, liveStart, messagesQuery,
  PAGE_SIZES, withLimit, withMessageDefaults, type Direction, type FilterForm, type FilterProblems, type SeekType,
} from './address';
import { LiveTail, type LiveError, type LiveStart, type LiveStatus, type TopicMessage } from './liveTail';
import { MessageDetail, RowActions } from './MessageDetail';
import { messagesRead, serdesRead, startedSearches, storedSearch } from './reads';
import { useTakenRead } from '../../shared/startedReads';
import { createMessageStore, useMessageState } from './store';
import { FieldRow } from '../../shared/form';

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function useSerdes(cluster: string, topic: string) {
  return useQuery(serdesRead(cluster, topic));
}

function Filter({
  params, partitions, serdes, onApply, onClear, onDownload, downloading,
}: {
  params: URLSearchParams;
  partitions: readonly number[];
  serdes: { key: string[]; value: string[] };
  onApply: (f: FilterForm) => void;
  onClear: () => void;
  onDownload: () => void;
  downloading: boolean;
}) {
  const t = useTexts(kafkaTexts);
  const [form, setForm] = useState<FilterForm>(() => filterFromAddress(params));
  const [problems, setProblems] = useState<FilterProblems>({});
  const addressFilter = FILTER_PARAMS.map((k) => params.get(k) ?? '').join('|') + params.get('seekType');
  useEffect(() => setForm(filterFromAddress(params)), [addressFilter]); // eslint-disable-line react-hooks/exhaustive-deps
  const keySerde = form.keySerde ?? serdes.key[0];
  const valueSerde = form.valueSerde ?? serdes.value[0];
  const set = (patch: Partial<FilterForm>) => {
    const next = { ...form, ...patch };
    setForm(next);
    if (Object.keys(problems).length) setProblems(checkFilter(next));
  };
  const apply = () => {
    const full = { ...form, keySerde, valueSerde };
    const p = checkFilter(full);
    setProblems(p);
    if (Object.keys(p).length === 0) onApply(full);
  };
  const help = (k: keyof FilterProblems) => (problems[k] ? t(problems[k]!) : undefined);
  return (
    <Form layout="vertical" className="zevu-kafka-filter" onFinish={apply} data-screen="kafka-message-filter">
      <div className="zevu-kafka-filter-grid">
        <FieldRow id="zevu-kafka-seek-type" label={t('messages.seekType')}>
          <Select<SeekType>
            id="zevu-kafka-seek-type"
            value={form.seekType}
            onChange={(v) => set({ seekType: v, fromOffset: '', toOffset: '', fromDate: '', toDate: '' })}
            options={(['OFFSET', 'TIMESTAMP'] as const).map((v) => ({ value: v, label: t(`messages.${v}`) }))}
            popupClassName="zevu-kafka-seek-types"
          />
        </FieldRow>
        {form.seekType === 'OFFSET' ? (
          <>
            <FieldRow id="zevu-kafka-from" label={t('messages.from')} help={help('fromOffset')}>
              <Input id="zevu-kafka-from" inputMode="numeric" value={form.fromOffset} onChange={(e) => set({ fromOffset: e.target.value })} />
            </FieldRow>
            <FieldRow id="zevu-kafka-to" label={t('messages.to')} help={help('toOffset')}>
              <Input id="zevu-kafka-to" inputMode="numeric" value={form.toOffset} onChange={(e) => set({ toOffset: e.target.value })} />
            </FieldRow>
          </>
        ) : (
          <>
            <FieldRow id="zevu-kafka-from-date" label={t('messages.from')} help={help('fromDate')}>
              <Input id="zevu-kafka-from-date" type="datetime-local" step={1} value={form.fromDate} onChange={(e) => set({ fromDate: e.target.value })} />
            </FieldRow>
            <FieldRow id="zevu-kafka-to-date" label={t('messages.to')} help={help('toDate')}>
              <Input id="zevu-kafka-to-date" type="datetime-local" step={1} value={form.toDate} onChange={(e) => set({ toDate: e.target.value })} />
            </FieldRow>
          </>
        )}
        <FieldRow id="zevu-kafka-partitions" label={t('messages.partitions')}>
          <Select<number[]>
            id="zevu-kafka-partitions"
            mode="multiple"
            allowClear
            placeholder={t('messages.pickPartition')}
            value={form.partitions}
            onChange={(v) => set({ partitions: v })}
            options={partitions.map((p) => ({ value: p, label: t('common.partition', { partition: p }) }))}
            popupClassName="zevu-kafka-partition-list"
          />
        </FieldRow>
        <FieldRow id="zevu-kafka-key-serde" label={t('messages.keySerde')}>
          <Select id="zevu-kafka-key-serde" value={keySerde} onChange={(v: string) => set({ keySerde: v })} options={serdes.key.map((s) => ({ value: s, label: s }))} popupClassName="zevu-kafka-key-serdes" />
        </FieldRow>
        <FieldRow id="zevu-kafka-value-serde" label={t('messages.valueSerde')}>
          <Select id="zevu-kafka-value-serde" value={valueSerde} onChange={(v: string) => set({ valueSerde: v })} options={serdes.value.map((s) => ({ value: s, label: s }))} popupClassName="zevu-kafka-value-serdes" />
        </FieldRow>
      </div>
      <Space wrap>
        <Button type="primary" htmlType="submit">
          {t('messages.apply')}
        </Button>
        <Button
          onClick={() => {
            setProblems({});
            onClear();
          }}
        >
          {t('messages.clearAll')}
        </Button>
        <Button icon={<DownloadOutlined />} loading={downloading} onClick={onDownload} className="zevu-kafka-download">
          {t('messages.download')}
        </Button>
      </Space>
    </Form>
  );
}

function errorText(e: LiveError, t: TextFn<typeof kafkaTexts.ru>): string {
  switch (e.kind) {
    case 'noTopic':
      return t('messages.live.noTopic');
    case 'badReply':
      return t('messages.live.badReply', { error: e.detail });
    case 'badMessage':
      return t('messages.live.badMessage', { error: e.detail });
    default:
      return e.text;
  }
}

export default function MessagesTab({ cluster, topic }: { cluster: string; topic: string }) {
  const t = useTexts(kafkaTexts);
  const lang = useLang();
  const fail = useFailure();
  const settings = useUserSettings();
  const [address] = useSearchParams();
  const [search, setSearch] = useDebouncedParam('q');
  const depth = useSearchDepth();
  const [store] = useState(() => createMessageStore());
  const state = useMessageState(store);
  const [filterOpen, setFilterOpen] = useState(() => FILTER_PARAMS.some((k) => address.has(k)));
  const [liveStatus, setLiveStatus] = useState<LiveStatus>('idle');
  const [liveError, setLiveError] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const tail = useRef<LiveTail | null>(null);
  const startedWith = useRef<string | null>(null);
  const details = useTopicDetails(cluster, topic);
  const serdes = useSerdes(cluster, topic);

  // The address with the defaults it lacks (from the stored search settings)
  // is what the tab shows and searches at once; the address itself takes
  // them a moment later, so that the search need not wait for that round.
  const kafkaStored = isRecord(settings.searchSettings.kafkaSearchSettings) ? settings.searchSettings.kafkaSearchSettings : {};
  const stored = storedSearch(settings);
  const filled = (p: URLSearchParams) => withMessageDefaults(p, { seekDirection: stored.seekDirection, seekType: stored.seekType, searchDepth: stored.searchDepth });
  const params = useFilledAddress(filled);
  // A change starts from the address as the router has it (with its defaults), a page chosen just before included.
  const changeAddress = useChangeAddress(filled);
  const direction = directionOf(params);
  const live = direction === 'TAILING';

  const partitions = useMemo(() => (details.data?.partitions ?? []).map((p) => p.partition).sort((a, b) => a - b), [details.data]);
  const serdeNames = useMemo(
    () => ({ key: (serdes.data?.key ?? []).map((s) => s.name ?? '').filter(Boolean), value: (serdes.data?.value ?? []).map((s) => s.name ?? '').filter(Boolean) }),
    [serdes.data],
  );

  // ---- the search --------------------------------------------------------
  const query = messagesQuery(cluster, topic, params, filterOpen);
  const read = messagesRead(cluster, topic, query);
  // The read the opening click started (still running or just done) is this opening's fresh read.
  const taken = useTakenRead(startedSearches, read.queryKey);
  const found = useQuery({
    ...read,
    enabled: query !== null,
    refetchOnMount: (q) => (q.queryHash === taken ? false : 'always'),
    staleTime: 0,
    throwOnError: false,
  });
  useEffect(() => {
    if (live) return;
    store.setFetching(found.isFetching);
    loadingPercent.set(found.isFetching ? 0 : 100);
  }, [found.isFetching, live, store]);
  useEffect(() => {
    if (!live && found.data) store.replace(found.data.items ?? [], found.data.metadata ?? null);
  }, [found.data, live, store]);

  // ---- the live tail -----------------------------------------------------
  const start = useMemo<LiveStart>(
    () => liveStart(cluster, topic, params, { keySerde: serdeNames.key[0], valueSerde: serdeNames.value[0] }),
    [cluster, topic, params, serdeNames],
  );
  const startKey = JSON.stringify(start);
  const begin = useCallback(
    (s: LiveStart) => {
      store.clear();
      setLiveError(null);
      startedWith.current = JSON.stringify(s);
      const lt = new LiveTail(
        { url: liveEndpoint() },
        {
          onStatus: setLiveStatus,
          onRecords: (batch, arrived) => store.append(batch, arrived),
          onConsuming: (m) => store.addCycle(m),
          onError: (e) => setLiveError(errorText(e, t)),
        },
      );
      tail.current = lt;
      lt.start(s);
    },
    [store, t],
  );
  const end = useCallback(() => {
    const lt = tail.current;
    if (!lt) return Promise.resolve();
    return lt.stop();
  }, []);
  // Leaving the tab, or the live direction, ends the live tail.
  useEffect(() => () => void tail.current?.stop(true), []);
  useEffect(() => {
    if (!live) void tail.current?.stop(true);
  }, [live]);
  // A serialiser or partition change while connected stops it and starts it again with the new values once disconnected.
  useEffect(() => {
    const lt = tail.current;
    if (!lt?.isRunning || startedWith.current === startKey) return;
    const next = start;
    void lt.stop(true).then(() => {
      if (tail.current === lt) begin(next);
    });
  }, [startKey, start, begin]);

  // ---- the controls ------------------------------------------------------
  const setDirection = (d: Direction) => {
    let seekType: string | null = null;
    changeAddress((next) => {
      next.set('seekDirection', d);
      next.set('page', '1');
      seekType = next.get('seekType');
    });
    settings.update({
      searchSettings: { ...settings.searchSettings, kafkaSearchSettings: { ...kafkaStored, seekDirection: d, seekType: seekType === 'TIMESTAMP' ? 'TIMESTAMP' : 'OFFSET' } },
    });
  };
  const onApply = (f: FilterForm) => {
    let seekTypeChanged = false;
    changeAddress((now) => {
      const next = applyFilter(now, f, partitions);
      seekTypeChanged = next.get('seekType') !== now.get('seekType');
      return next;
    });
    if (seekTypeChanged) {
      settings.update({ searchSettings: { ...settings.searchSettings, kafkaSearchSettings: { ...kafkaStored, seekDirection: direction, seekType: f.seekType } } });
    }
  };
  const download = async () => {
    setDownloading(true);
    try {
      const all = await getAllTopicMessages(downloadQuery(cluster, topic, params, filterOpen));
      // The file holds what the search depth would have read.
      const items = (all.items ?? []).slice(0, depth);
      await downloadData(JSON.stringify(items, null, 2), fileNames.messages);
    } catch (e) {
      fail(e);
    } finally {
      setDownloading(false);
    }
  };
  const goto = (page: number) => changeAddress((next) => void next.set('page', String(page)));

  const columns = useMemo<MessageColumn<TopicMessage>[]>(
    () => [
      { name: 'offset', title: t('messages.offset'), text: (m) => String(m.offset) },
      { name: 'partition', title: t('messages.partition'), text: (m) => String(m.partition) },
      { name: 'timestamp', title: t('messages.date'), minWidth: 160, text: (m) => formatDate(m.timestamp) },
      { name: 'key', title: t('messages.key'), minWidth: 160, preview: true, text: (m) => m.key },
      { name: 'value', title: t('messages.value'), minWidth: 400, preview: true, text: (m) => m.content },
    ],
    [t],
  );
  // A record's place names it, so that rows kept from one hand-over to the next are moved, not drawn again.
  const rowKey = useCallback((m: TopicMessage) => `${m.partition}:${m.offset}`, []);
  const page = Number(params.get('page') ?? 1);
  const limit = Number(params.get('limit') ?? 20);
  const rows = live ? liveFilter(state.rows, params.get('q') ?? '') : state.rows;
  const fetching = live ? liveStatus === 'connecting' : state.fetching;
  const meta = state.metadata;
  const connecting = liveStatus === 'connecting';
  const words = { one: t('messages.word.one'), few: t('messages.word.few'), many: t('messages.word.many') };

  return (
    <div className="zevu-kafka-messages" data-screen="kafka-topic-messages" data-live={liveStatus}>
      <div className="zevu-kafka-toolbar">
        <Input.Search
          allowClear
          style={{ width: 350 }}
          placeholder={t('messages.search')}
          aria-label={t('messages.searchLabel')}
          value={search}
          disabled={connecting}
          onChange={(e) => setSearch(e.target.value)}
        />
        <label className="zevu-kafka-order">
          <span className="zevu-select-label" id="zevu-kafka-order-label">{t('messages.order')}</span>
          <Select<Direction>
            aria-labelledby="zevu-kafka-order-label"
            value={direction}
            onChange={setDirection}
            style={{ width: 200 }}
            options={DIRECTIONS.map((d) => ({ value: d, label: t(`messages.${d}`) }))}
            popupClassName="zevu-kafka-directions"
          />
        </label>
        <SearchDepthInput disabled={live} />
        {live ? (
          liveStatus === 'idle' ? (
            // The start names the topic's serialisers: it waits for their list
            // (one made before would be made again once they came, its records dropped).
            <Button type="primary" onClick={() => begin(start)} disabled={serdes.isPending} className="zevu-kafka-live-start">
              {t('messages.start')}
            </Button>
          ) : (
            <Button danger onClick={() => void end()} className="zevu-kafka-live-stop" loading={connecting}>
              {connecting ? t('messages.connecting') : t('messages.stop')}
            </Button>
          )
        ) : (
          <Button icon={<ReloadOutlined />} onClick={() => void found.refetch()} disabled={query === null} className="zevu-kafka-reload">
            {t('messages.reload')}
          </Button>
        )}
        <Button icon={<FilterOutlined />} type={filterOpen ? 'primary' : 'default'} aria-pressed={filterOpen} onClick={() => setFilterOpen((o) => !o)} className="zevu-kafka-filter-toggle">
          {t('messages.filter')}
        </Button>
      </div>
      {filterOpen ? (
        <Filter
          params={params}
          partitions={partitions}
          serdes={serdeNames}
          onApply={onApply}
          onClear={() => changeAddress(clearFilter)}
          onDownload={() => void download()}
          downloading={downloading}
        />
      ) : null}
      <div className="zevu-kafka-status-line" role="status" aria-live="polite">
        {live && liveError ? (
          <span className="zevu-kafka-status-error">
            {t('messages.error')}
            {liveError}
          </span>
        ) : null}
        {fetching || (live && liveStatus === 'live') ? <span>{live ? t('messages.fetchingLive') : t('messages.fetching')}</span> : null}
        <span>
          {t('messages.elapsed')}: {t('messages.ms', { n: Math.max(0, meta?.elapsedMs ?? 0) })}
        </span>
        <span>
          {t('messages.bytes')}: {formatBytes(meta?.bytesConsumed ?? 0)}
        </span>
        <span className="zevu-kafka-read-count">{t('messages.read', { messages: counted(live ? state.received : (meta?.messagesConsumed ?? 0), words, lang) })}</span>
      </div>
      {!live && found.error ? <LoadFailed error={found.error} onRetry={() => void found.refetch()} /> : null}
      <MessageTable<TopicMessage>
        type="KAFKA_MESSAGE_TABLE"
        label={t('messages.tableLabel', { topicName: topic })}
        columns={columns}
        rows={rows}
        rowKey={rowKey}
        loading={!live && fetching}
        emptyText={t('messages.empty')}
        expanded={(m) => <MessageDetail topic={topic} message={m} />}
        actions={(m) => <RowActions topic={topic} message={m} />}
        height={560}
      />
      {!live && !fetching ? (
        <nav className="zevu-kafka-pager" aria-label={t('messages.pageSizeLabel')}>
          <Button size="small" aria-label={t('messages.firstPage')} disabled={page <= 1} onClick={() => goto(1)}>
            {t('messages.first')}
          </Button>
          <Button size="small" disabled={page <= 1} onClick={() => goto(page - 1)}>
            {t('messages.prev')}
          </Button>
          <Button size="small" disabled={state.rows.length < limit} onClick={() => goto(page + 1)}>
            {t('messages.next')}
          </Button>
          <Select<number>
            size="small"
            aria-label={t('messages.pageSizeLabel')}
            value={limit}
            onChange={(v) => changeAddress((now) => withLimit(now, v))}
            options={PAGE_SIZES.map((n) => ({ value: n, label: t('messages.pageSize', { n }) }))}
            style={{ width: 130 }}
            popupClassName="zevu-kafka-page-sizes"
          />
        </nav>
      ) : null}
    </div>
  );
}
