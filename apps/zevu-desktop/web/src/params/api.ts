// The parameters area's reads and writes, with its query keys.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { useEffect, useState } from 'react';
import { errorToastFromAnswer } from '../api/errors';
import { isResponseError } from '../api/runtime';
import { getCollections, getRequests, getUserParameters, setUserParameters } from '../api/gen/operations';
import { uploadRequest } from '../api/upload';
import { displayTexts, errorMessage, showSuccess } from '../shared/toast';
import { textOf } from '../i18n';
import { paramsForStore } from './dates';
import { paramsKeys } from './keys';
import type { UserParameter } from './kinds';
import { paramsTexts } from './texts';


/** The user's global parameters (cached by the page, re-read after a save). */
export function useGlobalParams(enabled = true) {
  return useQuery({ queryKey: paramsKeys.global(), queryFn: () => getUserParameters(), enabled, staleTime: Infinity });
}

/** Sends the whole list, date bounds as local wall-clock text; re-reads it on success. */
export function useSaveGlobalParams() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (list: UserParameter[]) => setUserParameters({ body: paramsForStore(list) }),
    onSuccess: () => {
      showSuccess(textOf(paramsTexts)('global.saved'));
      return readAnew(qc, paramsKeys.global());
    },
  });
}

export function useCollections(enabled: boolean) {
  return useQuery({ queryKey: paramsKeys.collections(), queryFn: () => getCollections(), enabled });
}

export function useRequests(collectionId: number | undefined) {
  return useQuery({
    queryKey: paramsKeys.requests(collectionId ?? 0),
    queryFn: () => getRequests({ collectionId: collectionId!, showInternal: true }),
    enabled: !!collectionId,
  });
}

/**
 * Whether the backend takes Excel uploads. Asked once per page with an
 * empty form (no file, so nothing is stored): a backend without the
 * operation answers "unimplemented", one with it refuses the missing file.
 */
export function useExcelUploadServed(enabled: boolean) {
  return useQuery({
    queryKey: paramsKeys.excelServed(),
    enabled,
    staleTime: Infinity,
    meta: { silent: true },
    queryFn: async () => {
      const { url, init } = uploadRequest('/core/resources/params', new FormData());
      try {
        const res = await fetch(url, init);
        if (res.status === 501) return false;
        if (res.status !== 500) return true;
        const text = await res.text();
        return !/unimplemented|not implemented/i.test(text);
      } catch {
        return true; // unknown: let a real upload say what happens
      }
    },
  });
}

/** The text of a failed read as the backend gave it (status line and message). */
export function useErrorText(error: unknown): string | null {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    if (!error) setText(null);
    else if (isResponseError(error)) {
      void errorToastFromAnswer(error.response, displayTexts()).then((s) => live && setText([s.title, s.description].filter(Boolean).join(': ')));
    } else setText(errorMessage(error));
    return () => {
      live = false;
    };
  }, [error]);
  return text;
}
