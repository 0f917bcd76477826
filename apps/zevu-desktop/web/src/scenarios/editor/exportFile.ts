// The scenario export file: the shown scenario with its start variables,
// and the stored requests of its REST steps and the templates of its
// send steps, so that an import on another machine has what the steps
// refer to. Passwords, tokens and secret keys of the requests stay out of
// the file unless the user asks for them.
import type { Model } from '../../api/models';
import type { Process, StoredNode } from './model';
import { shortVersion, type StoredRequest, type StoredTemplate } from './api';
import type { Scenario } from './save';

export interface ExportFile {
  scenario: Scenario;
  resources: { requests: StoredRequest[]; templates: Record<string, StoredTemplate> };
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function walk(nodes: StoredNode[] | undefined, visit: (n: StoredNode) => void): void {
  for (const n of nodes ?? []) {
    visit(n);
    walk(n.children, visit);
  }
}

/**
 * The distinct numeric request ids of the REST steps and template ids of
 * the send steps, in the order of the process (steps inside sub-processes
 * included: their import needs them as much as the others').
 */
export function resourceIds(process: Process | undefined): { requests: number[]; templates: number[] } {
  const requests = new Set<number>();
  const templates = new Set<number>();
  walk(process?.nodes, (n) => {
    const props: Record<string, unknown> = { ...n.properties };
    if (n.type === 'REST' && typeof props.requestId === 'number') requests.add(props.requestId);
    if (n.type === 'SEND_MESSAGE' && typeof props.templateHeaderId === 'number') templates.add(props.templateHeaderId);
  });
  return { requests: [...requests], templates: [...templates] };
}

/** Members of a request's authorization that authenticate by themselves. */
const SECRET_AUTH = ['password', 'token', 'secretKey', 'SessionToken'] as const;
/** Header names whose values authenticate. */
const SECRET_HEADER = /^(authorization|proxy-authorization|cookie|x-api-key|api-key|x-auth-token|x-amz-security-token)$/i;

const filledText = (v: unknown) => typeof v === 'string' && v !== '';

/** Whether a stored request holds a password, token or secret key. */
export function hasSecrets(request: StoredRequest): boolean {
  const auth = Reflect.get(request, 'authorization');
  if (isRecord(auth) && SECRET_AUTH.some((k) => filledText(auth[k]))) return true;
  const headers = Reflect.get(request, 'headers');
  return Array.isArray(headers) && headers.some((h) => isRecord(h) && SECRET_HEADER.test(String(h.key ?? '')) && filledText(h.value));
}

/**
 * A request as the file holds it: without its `internal` flag, with
 * `authorization` {type NO_AUTH} when it has none, and, unless `withSecrets`,
 * without the authorization's secrets and the values of authenticating headers.
 */
export function requestForFile<T extends StoredRequest>(request: T, withSecrets: boolean): T {
  const copy = structuredClone(request);
  Reflect.deleteProperty(copy, 'internal');
  const auth = Reflect.get(copy, 'authorization');
  if (!isRecord(auth)) Reflect.set(copy, 'authorization', { type: 'NO_AUTH' });
  else if (!withSecrets) for (const k of SECRET_AUTH) Reflect.deleteProperty(auth, k);
  const headers = Reflect.get(copy, 'headers');
  if (!withSecrets && Array.isArray(headers)) {
    for (const h of headers) if (isRecord(h) && SECRET_HEADER.test(String(h.key ?? ''))) Reflect.deleteProperty(h, 'value');
  }
  return copy;
}

/** A template as the file holds it: without its creation date. */
export function templateForFile(template: StoredTemplate): StoredTemplate {
  const { creationDate: _created, ...rest } = template;
  return rest;
}

/**
 * The file's content. The scenario is the shown record, its version hash
 * cut to 6 characters, with `startVariables` always written (a stored
 * version has none of its own: the scenario's current ones are given).
 */
export function exportFile(
  shown: Scenario,
  startVariables: Model<'StartVariableDto'>[] | undefined,
  requests: StoredRequest[],
  templates: Map<number, StoredTemplate>,
  withSecrets: boolean,
): ExportFile {
  const scenario: Scenario = { ...shown, startVariables: shown.startVariables ?? startVariables ?? [] };
  if (shown.version) scenario.version = { ...shown.version, version: shortVersion(shown.version.version) };
  const byId: Record<string, StoredTemplate> = {};
  for (const [id, t] of templates) byId[String(id)] = templateForFile(t);
  return { scenario, resources: { requests: requests.map((r) => requestForFile(r, withSecrets)), templates: byId } };
}
