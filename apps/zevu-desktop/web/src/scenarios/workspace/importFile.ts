// The checks of a scenario export file before its import: JSON text, then
// the export's shape ({scenario: record, resources: {requests: list,
// templates: record}}). The scenario, requests and templates are then read
// as the model's records, the way the client reads an answer (unknown
// members dropped, date-times as dates).
import { readModel } from '../../api/convert';
import { shapes } from '../../api/gen/operations';
import type { Model } from '../../api/models';

export interface ImportFile {
  scenario: Model<'ScenarioImportDto'>;
  resources: { requests: Model<'HttpRequestDto'>[]; templates: Record<string, Model<'TemplateDto'>> };
}

export type ImportCheck = { ok: true; file: ImportFile } | { ok: false; problem: 'badJson' | 'badContent' };

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// The file's parts as the model's records: read by the model's own reader,
// which keeps only the members the record has.
const asImportScenario = (v: unknown) => readModel(v, { r: 'ScenarioImportDto' }, shapes) as Model<'ScenarioImportDto'>;
const asRequest = (v: unknown) => readModel(v, { r: 'HttpRequestDto' }, shapes) as Model<'HttpRequestDto'>;
const asTemplate = (v: unknown) => readModel(v, { r: 'TemplateDto' }, shapes) as Model<'TemplateDto'>;

export function checkImportFile(text: string): ImportCheck {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return { ok: false, problem: 'badJson' };
  }
  if (!isRecord(v) || !isRecord(v.scenario) || !isRecord(v.resources)) return { ok: false, problem: 'badContent' };
  const { requests, templates } = v.resources;
  if (!Array.isArray(requests) || !isRecord(templates)) return { ok: false, problem: 'badContent' };
  if (!requests.every(isRecord) || !Object.values(templates).every(isRecord)) return { ok: false, problem: 'badContent' };
  return {
    ok: true,
    file: {
      scenario: asImportScenario(v.scenario),
      resources: { requests: requests.map(asRequest), templates: Object.fromEntries(Object.entries(templates).map(([k, t]) => [k, asTemplate(t)])) },
    },
  };
}

/**
 * The scenario to import: the file's, named and timed as the form says; its
 * group kept only when a group of that id exists here (the file may come
 * from another installation, whose groups this one does not have).
 */
export function importedScenario(file: ImportFile, name: string, timeout: string, groupIds: readonly number[]): Model<'ScenarioImportDto'> {
  const { groupId, ...rest } = file.scenario;
  const out: Model<'ScenarioImportDto'> = { ...rest, name: name.trim(), timeout: timeout.trim() || undefined };
  if (groupId !== undefined && groupIds.includes(groupId)) out.groupId = groupId;
  return out;
}

