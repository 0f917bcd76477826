// REST: a stored HTTP request of a collection, the bindings of its answer
// (the body's JSON mapping and the headers' rows), and the request edited
// in a drawer with the API client's request editor. Editing a request that
// is not the scenario's own makes an internal copy in the same collection
// and switches the step to it, so the collection's request never changes.
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../../live/stale';
import { Button, Skeleton, Space, Tabs } from 'antd';
import { Suspense, useEffect, useState } from 'react';
import { addRequest, updateRequest } from '../../../api/gen/operations';
import type { Model } from '../../../api/models';
import { CodeEditor } from '../../../editor';
import { useOffer } from '../../../frame/offers';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { useSubmit } from '../../../shared/dialogs';
import { FieldRow } from '../../../shared/form';
import { stepsKeys, useCollections, useRequests } from '../api';
import { LocalSelect } from '../PagedSelect';
import { DRAWER_EDITOR, DrawerLink, DrawerTitle, EditRows, Help, InternalName, StepDrawer, useDrawerState } from '../parts';
import { stepsTexts } from '../texts';
import type { StepFormProps } from './types';

type HeaderRule = Model<'HeaderBindingRuleDto'>;
type HttpRequest = Model<'HttpRequestDto'>;

export function RestHelp() {
  const t = useTexts(stepsTexts);
  return <Help parts={[t('rest.help.p1'), { code: t('rest.help.example') }, t('rest.help.p2'), t('rest.help.p3')]} />;
}

const asHeaderRules = (v: unknown): HeaderRule[] =>
  Array.isArray(v) ? v.map((r: HeaderRule) => ({ enabled: r?.enabled === true, header: r?.header ?? '', propertyName: r?.propertyName ?? '' })) : [];

/** The request as the backend takes it back: without the fields only a reading carries. */
export function requestToStore(r: HttpRequest, keepId: boolean): HttpRequest {
  const { updated: _u, author: _a, internal: _i, path: _p, hasSavedResponses: _h, id, ...rest } = r;
  return keepId ? { ...rest, id, protocol: 'HTTP', type: 'REQUEST' } : { ...rest, protocol: 'HTTP', type: 'REQUEST' };
}

function BindingsDrawer({ open, onClose, record, set, readOnly }: { open: boolean; onClose: () => void; record: StepFormProps['record']; set: StepFormProps['set']; readOnly: boolean }) {
  const t = useTexts(stepsTexts);
  const [tab, setTab] = useState('body');
  const { opened, state, setState, changed } = useDrawerState(
    open,
    () => ({ body: typeof record.bindingRules === 'string' ? record.bindingRules : '', headers: asHeaderRules(record.headersBindingRules) }),
    () => setTab('body'),
  );
  return (
    <StepDrawer
      open={open}
      onClose={onClose}
      className="zevu-step-drawer-rest-bindings"
      title={<DrawerTitle title={t('rest.bindings')} help={{ title: t('rest.bindings'), content: <RestHelp /> }} />}
      footer={
        <Space>
          <Button
            onClick={() => {
              setState(opened);
              onClose();
            }}
          >
            {t('common.reset')}
          </Button>
          {!readOnly ? (
            <Button
              type="primary"
              disabled={!changed}
              onClick={() => {
                set({ bindingRules: state.body, headersBindingRules: state.headers });
                onClose();
              }}
            >
              {t('common.save')}
            </Button>
          ) : null}
        </Space>
      }
    >
      <Tabs
        activeKey={tab}
        onChange={setTab}
        items={[
          {
            key: 'body',
            label: t('rest.tabBody'),
            children: (
              <CodeEditor
                value={state.body}
                onChange={(body) => setState((s) => ({ ...s, body }))}
                language="json"
                {...DRAWER_EDITOR}
                readOnly={readOnly}
                ariaLabel={t('rest.bodyEditor')}
              />
            ),
          },
          {
            key: 'headers',
            label: t('rest.tabHeaders'),
            children: (
              <EditRows<HeaderRule & Record<string, unknown>>
                id="restHeaders"
                label={t('rest.tabHeaders')}
                rows={state.headers}
                readOnly={readOnly}
                columns={[
                  { key: 'enabled', title: t('common.enabled'), kind: 'check' },
                  { key: 'header', title: t('rest.header'), kind: 'text' },
                  { key: 'propertyName', title: t('rest.variable'), kind: 'text' },
                ]}
                onChange={(headers) => setState((s) => ({ ...s, headers }))}
                empty={() => ({ enabled: false, header: '', propertyName: '' })}
              />
            ),
          },
        ]}
      />
    </StepDrawer>
  );
}

function RequestDrawer({
  open, onClose, collectionId, request, readOnly, onSwitched,
}: {
  open: boolean;
  onClose: () => void;
  collectionId: number;
  request: HttpRequest;
  readOnly: boolean;
  onSwitched: (id: number) => void;
}) {
  const t = useTexts(stepsTexts);
  const qc = useQueryClient();
  const fail = useFailure();
  const Editor = useOffer('httpRequestEditor');
  const [edited, setEdited] = useState<HttpRequest | null>(null);
  const { busy: saving, run } = useSubmit(fail);
  useEffect(() => {
    if (open) setEdited(null);
  }, [open]);

  const save = async () => {
    if (!edited) return;
    await run(async () => {
      if (request.internal) {
        await updateRequest({ requestDto: requestToStore(edited, true) });
        showSuccess(t('rest.updated'));
        await readAnew(qc, stepsKeys.requests(collectionId));
      } else {
        const created = await addRequest({ collectionId, internal: true, requestDto: requestToStore(edited, false) });
        showSuccess(t('rest.created'));
        await readAnew(qc, stepsKeys.requests(collectionId));
        if (created.id !== undefined) onSwitched(created.id);
      }
      onClose();
    });
  };

  return (
    <StepDrawer
      open={open}
      onClose={onClose}
      width={Math.min(1100, window.innerWidth - 80)}
      className="zevu-step-drawer-request"
      title={`${t('rest.editRequest')}: ${request.name ?? ''}`}
      footer={
        <Space>
          <Button onClick={onClose}>{t('common.cancel')}</Button>
          {!readOnly ? (
            <Button type="primary" disabled={!edited} loading={saving} onClick={() => void save()}>
              {t('common.save')}
            </Button>
          ) : null}
        </Space>
      }
    >
      {open ? (
        Editor ? (
          <Suspense fallback={<Skeleton active aria-label={t('rest.loading')} />}>
            <Editor value={request} onChange={setEdited} readOnly={readOnly} assistant={{ context: 'scenario-edit', collectionId }} />
          </Suspense>
        ) : (
          <Skeleton active aria-label={t('rest.loading')} />
        )
      ) : null}
    </StepDrawer>
  );
}

export function RestForm({ uid, record, set, readOnly }: StepFormProps) {
  const t = useTexts(stepsTexts);
  const collections = useCollections();
  const collectionId = typeof record.collectionId === 'number' ? record.collectionId : null;
  const requestId = typeof record.requestId === 'number' ? record.requestId : null;
  const requests = useRequests(collectionId);
  const [drawer, setDrawer] = useState<'bindings' | 'request' | null>(null);
  const http = (requests.data ?? []).filter((r) => r.protocol === 'HTTP');
  const chosen = http.find((r) => r.id === requestId);
  const bindingRules = typeof record.bindingRules === 'string' ? record.bindingRules : '';
  return (
    <>
      <FieldRow id={`${uid}-collection`} label={t('select.collection')} className="zevu-step-field" data-field="collectionId">
        <LocalSelect<number>
          id={`${uid}-collection`}
          label={t('select.collection')}
          value={collectionId}
          choices={(collections.data ?? []).filter((c) => c.id !== undefined).map((c) => ({ value: c.id!, label: c.name ?? String(c.id), text: c.name ?? String(c.id) }))}
          loading={collections.isFetching}
          disabled={readOnly}
          onChange={(id) => set(id === collectionId ? { collectionId: id } : { collectionId: id, requestId: null })}
        />
      </FieldRow>
      {collectionId !== null ? (
        <FieldRow id={`${uid}-request`} label={t('select.request')} className="zevu-step-field" data-field="requestId">
          <LocalSelect<number>
            id={`${uid}-request`}
            label={t('select.request')}
            value={requestId}
            choices={http
              .filter((r) => r.id !== undefined)
              .map((r) => ({
                value: r.id!,
                text: r.name ?? String(r.id),
                label: <InternalName name={r.name} internal={r.internal} />,
              }))}
            loading={requests.isFetching}
            disabled={readOnly}
            onChange={(id) => set({ requestId: id })}
          />
        </FieldRow>
      ) : null}
      <DrawerLink label={t('rest.bindings')} text={bindingRules} disabled={requestId === null} onOpen={() => setDrawer('bindings')} />
      <DrawerLink label={t('rest.editRequest')} disabled={requestId === null || collectionId === null || !chosen} onOpen={() => setDrawer('request')} />
      <BindingsDrawer open={drawer === 'bindings'} onClose={() => setDrawer(null)} record={record} set={set} readOnly={readOnly} />
      {chosen && collectionId !== null ? (
        <RequestDrawer
          open={drawer === 'request'}
          onClose={() => setDrawer(null)}
          collectionId={collectionId}
          request={chosen}
          readOnly={readOnly}
          onSwitched={(id) => set({ requestId: id })}
        />
      ) : null}
    </>
  );
}
