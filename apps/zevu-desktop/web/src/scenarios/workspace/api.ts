// The workspace's reads and changes over the generated client. After every
// change of scenarios all scenario lists are read again; a rename also the
// version lists; a group change the group list.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import {
  addScenario, copyScenario, createGroup, deleteGroup, deleteScenario, getGroups, getScenarios, importScenario, moveScenario, renameGroup, renameScenario,
  runScenario, stopScenario,
} from '../../api/gen/operations';
import { readBody } from '../../api/errors';
import { isResponseError } from '../../api/runtime';
import { showSuccess } from '../../shared/toast';
import { textOf } from '../../i18n';
import { scenariosKeys } from '../keys';
import { importedScenario, type ImportFile } from './importFile';
import { closeTabsOf, retitleTabsOf } from './state';
import { listTexts } from './texts';
import { ALL, type Scenario } from './tree';

const t = textOf(listTexts);

/** The tree's lists: page 1 of 50, by name search and the favourites flag. */
export const NODE_PAGE = 50;

export function useGroups() {
  return useQuery({ queryKey: scenariosKeys.groupList(), queryFn: () => getGroups() });
}

export function nodeQuery(groupId: number, search: string, onlyFavorites: boolean) {
  return {
    queryKey: scenariosKeys.node(groupId, search, onlyFavorites),
    queryFn: async (): Promise<Scenario[]> =>
      (await getScenarios({ page: 1, perPage: NODE_PAGE, search: search || undefined, onlyFavorites: onlyFavorites || undefined, groupId: groupId === ALL ? undefined : groupId })).items ?? [],
    // "Все" is read again every 10 s while it is open.
    refetchInterval: groupId === ALL ? 10_000 : (false as const),
    refetchOnMount: 'always' as const,
  };
}

export function refreshScenarioLists(qc: QueryClient) {
  void readAnew(qc, scenariosKeys.list());
  void readAnew(qc, scenariosKeys.monitoring());
}

/** The error code of a failed answer ("SCENARIO_VALIDATION_ERROR"), with its status and text. */
export async function failureOf(e: unknown): Promise<{ status: number; code?: string; text?: string } | null> {
  if (!isResponseError(e)) return null;
  const { body } = await readBody(e.response);
  const code = typeof body.code === 'string' ? body.code : undefined;
  const text = typeof body.error === 'string' ? body.error : typeof body.message === 'string' ? body.message : undefined;
  return { status: e.response.status, code, text };
}

/** Whether a group delete was refused because the group still holds scenarios. */
export async function refusedForHoldingScenarios(e: unknown): Promise<boolean> {
  const f = await failureOf(e);
  return !!f && f.status === 400 && f.code === 'SCENARIO_VALIDATION_ERROR' && (f.text ?? '').includes('group contains scenarios');
}

export interface ScenarioFields {
  name: string;
  groupId: number;
  timeout: string;
  maxVersions: string;
}

/** The set values only: a trimmed name, a group other than "Все", a time-out and a version limit when given. */
export function scenarioParams(f: ScenarioFields): { scenarioName: string; groupId?: number; timeout?: string; maxVersions?: number } {
  const out: { scenarioName: string; groupId?: number; timeout?: string; maxVersions?: number } = { scenarioName: f.name.trim() };
  if (f.groupId !== ALL) out.groupId = f.groupId;
  if (f.timeout.trim()) out.timeout = f.timeout.trim();
  if (f.maxVersions.trim()) out.maxVersions = Number(f.maxVersions.trim());
  return out;
}

export function useScenarioCalls() {
  const qc = useQueryClient();
  const lists = () => refreshScenarioLists(qc);
  const groups = () => void readAnew(qc, scenariosKeys.groupList());
  return {
    async add(f: ScenarioFields) {
      const made = await addScenario(scenarioParams(f));
      showSuccess(t('done.added'));
      lists();
      return made;
    },
    async update(id: number, f: ScenarioFields, force: boolean) {
      const made = await renameScenario({ id, ...scenarioParams(f), force: force || undefined });
      showSuccess(t('done.updated'));
      retitleTabsOf(id, made.name ?? f.name.trim());
      lists();
      void readAnew(qc, scenariosKeys.versions(id));
      void readAnew(qc, scenariosKeys.one(id));
      return made;
    },
    async copy(id: number) {
      await copyScenario({ id });
      showSuccess(t('done.copied'));
      lists();
    },
    async remove(id: number) {
      await deleteScenario({ id });
      showSuccess(t('done.deleted'));
      closeTabsOf(id);
      lists();
    },
    async run(s: Scenario) {
      if (s.id === undefined) return;
      if (s.status === 'RUNNING') {
        await stopScenario({ id: s.id });
        showSuccess(t('done.stopped'));
      } else {
        await runScenario({ id: s.id });
        showSuccess(t('done.started'));
      }
      lists();
      void readAnew(qc, scenariosKeys.one(s.id));
    },
    /** Moves into a group, or (ALL) out of its group by a rename to its own name. */
    async move(s: Scenario, to: number) {
      if (s.id === undefined) return;
      if (to === ALL) await renameScenario({ id: s.id, scenarioName: s.name ?? '' });
      else await moveScenario({ scenarioId: s.id, groupId: to });
      showSuccess(t('done.moved'));
    },
    async importFile(name: string, timeout: string, file: ImportFile, groupIds: readonly number[]) {
      const scenario = importedScenario(file, name, timeout, groupIds);
      const requests = file.resources.requests.map(({ updated: _u, ...r }) => r);
      const made = await importScenario({ scenarioName: name.trim(), scenarioImportRequest: { scenario, resources: { requests, templates: file.resources.templates } } });
      showSuccess(t('done.imported'));
      lists();
      return made;
    },
    async addGroup(name: string) {
      const made = await createGroup({ groupName: name.trim() });
      showSuccess(t('done.groupAdded'));
      groups();
      return made;
    },
    async renameGroup(id: number, name: string) {
      await renameGroup({ id, groupName: name.trim() });
      showSuccess(t('done.groupRenamed'));
      groups();
    },
    async deleteGroup(id: number, force: boolean) {
      await deleteGroup({ id, force });
      showSuccess(t('done.groupDeleted'));
      groups();
      lists();
    },
  };
}
