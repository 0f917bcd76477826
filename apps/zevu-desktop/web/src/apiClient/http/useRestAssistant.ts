// The REST editor's assistant as one hook for the request panel and the
// request editor lent to other areas: it registers the conversation while
// `enabled`, tells the assistant about the form as it is when it asks, and
// writes an applied reply in through `update`, keeping the request's
// parameters in step with the placeholders the fields hold.
import { useCallback, useMemo, useRef } from 'react';
import { showToast } from '../../shared/toast';
import { useTexts } from '../../i18n';
import { fieldTexts, paramLists, paramsForStore, parseTracked, trackedFields } from '../../params';
import { useChatAdapter } from '../../shared/assistant';
import { httpFormOf, type HttpForm } from '../model';
import { addressFromRows, rowsFromAddress } from './address';
import { applyReply, assistantInput, restChatAdapter, type AssistantContext, type AssistantReply } from './assistant';
import { responseBodyText, type HttpResponse } from './response';
import { httpTexts } from './texts';

export interface RestAssistantOptions {
  context: AssistantContext;
  collectionId: number | null | undefined;
  /** none or not positive: a draft */
  requestId: number | null | undefined;
  form: HttpForm | null | undefined;
  response?: HttpResponse | null;
  globals: Parameters<typeof paramsForStore>[0] | undefined;
  /** changes the form the editor shows */
  update: (f: (old: HttpForm) => HttpForm) => void;
  enabled: boolean;
}

export function useRestAssistant(o: RestAssistantOptions) {
  const t = useTexts(httpTexts);
  const live = useRef(o);
  live.current = o;
  const { context, collectionId, requestId } = o;
  const apply = useCallback(
    (reply: AssistantReply) => {
      live.current.update((old) => {
        let next = applyReply(old, reply).form;
        if (Object.prototype.hasOwnProperty.call(reply.request, 'url')) next = { ...next, httpParams: rowsFromAddress(next.url ?? '', next.httpParams ?? []) };
        else if (Object.prototype.hasOwnProperty.call(reply.request, 'httpParams')) next = { ...next, url: addressFromRows(next.url ?? '', next.httpParams ?? []) };
        const wanted = reply.paramsV1.length ? reply.paramsV1 : paramLists.get().request.list;
        const synced = parseTracked(fieldTexts(next, trackedFields('HTTP', next)), wanted);
        const keys = (l: readonly { key?: string }[]) => new Set(l.map((p) => p.key ?? ''));
        const added = [...keys(synced)].filter((k) => !keys(wanted).has(k));
        const removed = [...keys(wanted)].filter((k) => !keys(synced).has(k));
        if (added.length || removed.length) {
          const lines = [added.length ? t('assistantReply.added', { names: added.join(', ') }) : '', removed.length ? t('assistantReply.removed', { names: removed.join(', ') }) : ''];
          showToast({ kind: 'warning', title: t('assistantReply.sync'), description: lines.filter(Boolean).join('\n') });
        }
        paramLists.set('request', synced);
        return { ...next, params: synced };
      });
    },
    [t],
  );
  const adapter = useMemo(
    () =>
      restChatAdapter({
        context,
        collectionId,
        requestId,
        input: () => {
          const l = live.current;
          const r = l.response;
          return assistantInput({
            context,
            form: l.form ?? httpFormOf(undefined),
            params: paramLists.get().request.list,
            globalParams: paramsForStore(l.globals ?? []),
            response: r,
            responseText: r ? responseBodyText(r.body, r.headers).text : '',
          });
        },
        apply,
        texts: {
          title: t('assistantReply.title'),
          apply: t('assistantReply.apply'),
          notJson: t('assistantReply.notJson'),
          protocol: (value) => t('assistantReply.protocol', { value }),
          context: (value) => t('assistantReply.context', { value, context }),
          emptyRequest: t('assistantReply.emptyRequest'),
          field: (value) => t('assistantReply.field', { value }),
        },
      }),
    [context, collectionId, requestId, apply, t],
  );
  useChatAdapter(o.enabled ? adapter : null);
  return adapter;
}
