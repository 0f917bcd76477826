// The editor's reads and writes: the scenario or one of its versions, the
// save, the version made current, and what the export gathers.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { useCallback } from 'react';
import { changeVersion, getRequest, getScenario, getScenarioVersion, getTemplate, updateScenario } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { scenariosKeys } from '../keys';
import type { Scenario } from './save';

export type ScenarioVersion = Model<'ScenarioVersionFullDto'>;
export type StoredRequest = Model<'RequestDto'>;
export type StoredTemplate = Model<'TemplateDto'>;

export const editorKeys = {
  scenario: (id: number) => scenariosKeys.one(id),
  version: (id: number, versionId: number) => [...scenariosKeys.all(), 'editorVersion', id, versionId] as const,
};

/** The last 6 characters of a version hash, as the editor shows and exports it. */
export const shortVersion = (hash: string | undefined | null): string => (hash ?? '').slice(-6);

/** The record the editor shows for a stored version. */
export function scenarioOfVersion(v: ScenarioVersion): Scenario {
  return {
    id: v.scenarioId,
    name: v.scenarioName,
    timeout: v.scenarioTimeout,
    schema: v.schema,
    version: { actual: v.actual ?? false, version: shortVersion(v.version), timeout: v.scenarioTimeout ?? '' },
  };
}

/** The shown scenario: the current one, or the stored version when one is named. */
export function useShownScenario(id: number, versionId: number | undefined) {
  const valid = Number.isSafeInteger(id) && id > 0;
  const current = useQuery({
    queryKey: editorKeys.scenario(id),
    queryFn: ({ signal }) => getScenario({ id }, { signal }),
    enabled: valid && versionId === undefined,
    meta: { silent: true },
  });
  const version = useQuery({
    queryKey: editorKeys.version(id, versionId ?? 0),
    queryFn: async ({ signal }) => scenarioOfVersion(await getScenarioVersion({ scenarioId: id, versionId: versionId ?? 0 }, { signal })),
    enabled: valid && versionId !== undefined,
    meta: { silent: true },
    staleTime: Infinity,
  });
  return versionId === undefined ? current : version;
}

export function useEditorCalls(id: number) {
  const qc = useQueryClient();
  const save = useCallback((scenario: Scenario, force: boolean) => updateScenario({ force: force || undefined, scenarioDto: scenario }), []);
  /** After a save or a version change: the scenario, its lists and its versions are read again. */
  const refresh = useCallback(() => readAnew(qc, scenariosKeys.all()), [qc]);
  const makeCurrent = useCallback((versionId: number) => changeVersion({ scenarioId: id, versionId }), [id]);
  const current = useCallback(() => qc.fetchQuery({ queryKey: editorKeys.scenario(id), queryFn: ({ signal }) => getScenario({ id }, { signal }) }), [qc, id]);
  return { save, refresh, makeCurrent, current };
}

/** What an export needs of the backend: the stored requests and the templates by their ids. */
export const exportReads = {
  request: (id: number) => getRequest({ id }),
  template: (id: number) => getTemplate({ id }),
};
