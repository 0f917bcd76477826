// The scenario assistant's side of the AI chat: the conversation key, the
// instructions sent with each conversation, the check of an answer and
// the action that applies a proposed graph. Pure functions; the chat
// drawer calls them through `scenarioAiChatAdapter`.
//
// The instructions go to a provider outside this machine: they carry the
// kinds, names and descriptions of the steps on the canvas and how they
// are connected, never the steps' properties (scripts, SQL, addresses).
import { applyProposal, CycleError, EDGE_KINDS, GATEWAY_KINDS, TASK_KINDS, type Graph, type NodeKind, type Proposal } from './model';

export const SCENARIO_CHAT_CONTEXT = 'scenario-editor';
export const SCENARIO_CHAT_PRIORITY = 100;
/** The kind written into the stored metadata of a message that carries a proposal. */
export const SCENARIO_AI_KIND = 'zevu.scenario.ai.v1';

export const scenarioSessionKey = (scenarioId: number | string): string => `scenario:${scenarioId}`;

const KIND_HELP: Record<NodeKind, string> = {
  SEND_MESSAGE: 'отправка сообщения в брокер по шаблону; properties: {"templateHeaderId": число}',
  READ_MESSAGE: 'ожидание одного сообщения из очереди или топика; properties: {"queueSelector": {"brokerName", "brokerType", "topicName" | "queueName" | "streamName" ...}, "headerRegex": текст, "bindingRules": JSON-текст}',
  READ_ALL_MESSAGES: 'чтение всех сообщений очереди с фильтром в контекстную переменную; properties: {"queueSelector", "messageFilter", "resultProperty", "bindingRules": [{"enabled", "sourcePath", "propertyName"}]}',
  SEND_SQL: 'SQL-запрос к сохранённому подключению; properties: {"connectionCredentialsId": число, "sql": текст, "resultProperty", "bindingRules": []}',
  TIMER: 'пауза; properties: {"duration": длительность ISO-8601, например "PT10S"}',
  SCRIPT: 'скрипт JavaScript над переменными сценария; properties: {"script": текст}',
  REST: 'HTTP-запрос из коллекции; properties: {"collectionId": число, "requestId": число, "bindingRules": JSON-текст, "headersBindingRules": []}',
  SUB_PROCESS: 'подпроцесс: группа шагов; properties: {}',
  SUB_SCENARIO: 'вызов другого сценария; properties: {"scenarioId": число, "inputVariables": {}, "outputVariables": {}}',
  INCLUSIVE_GATEWAY: 'неисключающий шлюз: идёт по каждому ребру, условие которого выполнено; без properties',
  EXCLUSIVE_GATEWAY: 'исключающий шлюз: идёт ровно по одному ребру; без properties',
  PARALLEL_GATEWAY: 'параллельный шлюз: идёт по всем рёбрам и ждёт все входящие; без properties',
};

const EDGE_HELP: Record<string, string> = {
  DEFAULT: 'обычный переход к следующему шагу',
  GATEWAY: 'ребро, выходящее из исключающего или неисключающего шлюза (может иметь условие)',
  ERROR_BOUNDARY_EVENT: 'переход при ошибке шага',
  TIMER_EVENT: 'переход по тайм-ауту шага',
};

/** What the assistant is told about the canvas: kinds, names, descriptions and connections only. */
export function canvasSummary(graph: Graph): string {
  if (!graph.nodes.length) return 'Холст пуст.';
  const nodes = graph.nodes.map((n) => ({ id: n.id, type: n.type, name: n.data.name ?? '', description: n.data.description ?? '', parentId: n.parentId }));
  const edges = graph.edges.map((e) => ({ sourceId: e.source, targetId: e.target, type: e.type ?? 'DEFAULT' }));
  return `Текущий сценарий: ${JSON.stringify({ nodes, edges })}`;
}

/** The instructions (in Russian) sent before the conversation's messages. */
export function scenarioSystemPrompt(graph: Graph): string {
  const kinds = [...TASK_KINDS, ...GATEWAY_KINDS].map((k) => `- ${k}: ${KIND_HELP[k]}`).join('\n');
  const edges = EDGE_KINDS.map((k) => `- ${k}: ${EDGE_HELP[k]}`).join('\n');
  return [
    'Ты помогаешь строить интеграционные сценарии: графы шагов (узлов) и переходов (рёбер).',
    `Виды узлов:\n${kinds}`,
    `Виды рёбер:\n${edges}`,
    'Ответ с предложением сценария — один блок кода JSON вида {"nodes": [{"id": "temp_1", "type": вид узла, "name": имя, "description": описание, "properties": {...}}], "edges": [{"sourceId": id, "targetId": id, "type": вид ребра}], "explanation": пояснение}.',
    'Правила:',
    '- id узлов временные и уникальные ("temp_1", "temp_2", ...); рёбра ссылаются на них;',
    '- рёбра, выходящие из исключающего и неисключающего шлюза, — вида GATEWAY;',
    '- explanation — краткое описание на русском языке;',
    '- всё, что пользователь должен настроить сам (брокеры, SQL, скрипты, идентификаторы), — null;',
    '- имена и описания узлов — на русском языке;',
    '- рёбра не должны образовывать цикл;',
    '- на вопрос, не связанный с построением сценария, отвечай обычным текстом без блока JSON;',
    '- на просьбу изменить сценарий дай только новые или изменённые узлы и рёбра.',
    canvasSummary(graph),
  ].join('\n');
}

export interface ScenarioProposal extends Proposal {
  explanation: string;
}

export interface ScenarioAnswerMetadata {
  kind: typeof SCENARIO_AI_KIND;
  proposal: ScenarioProposal;
}

export interface ParsedScenarioAnswer {
  text: string;
  isError: boolean;
  retryPrompt?: string;
  assistantMetadata?: ScenarioAnswerMetadata;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const ALL_KINDS: readonly string[] = [...TASK_KINDS, ...GATEWAY_KINDS];

/** The JSON text of an answer: its first fenced block (optionally marked json), or the whole text when it starts with "{". */
export function answerBlock(text: string): { json: string; rest: string } | null {
  const fence = /```(?:json)?[ \t]*\r?\n?([\s\S]*?)```/i.exec(text);
  if (fence) return { json: fence[1].trim(), rest: (text.slice(0, fence.index) + text.slice(fence.index + fence[0].length)).trim() };
  if (text.trimStart().startsWith('{')) return { json: text.trim(), rest: '' };
  return null;
}

export type ShapeCheck = { ok: true; proposal: ScenarioProposal } | { ok: false; problem: string };

/** The check of a parsed block against the proposal's shape; fields outside it are dropped. */
export function checkProposal(value: unknown): ShapeCheck {
  if (!isRecord(value)) return { ok: false, problem: 'ответ должен быть JSON-объектом' };
  if (!Array.isArray(value.nodes) || value.nodes.length === 0) return { ok: false, problem: 'поле "nodes" должно быть непустым списком' };
  if (!Array.isArray(value.edges)) return { ok: false, problem: 'поле "edges" должно быть списком' };
  if (typeof value.explanation !== 'string') return { ok: false, problem: 'поле "explanation" обязательно и должно быть текстом' };
  const nodes: ScenarioProposal['nodes'] = [];
  const ids = new Set<string>();
  for (const [i, n] of value.nodes.entries()) {
    if (!isRecord(n) || typeof n.id !== 'string' || typeof n.type !== 'string' || typeof n.name !== 'string') {
      return { ok: false, problem: `узел ${i + 1}: поля "id", "type" и "name" обязательны и должны быть текстом` };
    }
    if (!ALL_KINDS.includes(n.type)) return { ok: false, problem: `узел ${i + 1}: неизвестный вид "${n.type}"; допустимы ${ALL_KINDS.join(', ')}` };
    if (ids.has(n.id)) return { ok: false, problem: `узел ${i + 1}: id "${n.id}" уже занят` };
    ids.add(n.id);
    const node: ScenarioProposal['nodes'][number] = { id: n.id, type: n.type, name: n.name };
    if (typeof n.description === 'string') node.description = n.description;
    if (isRecord(n.properties)) node.properties = n.properties;
    if (isRecord(n.position) && typeof n.position.x === 'number' && typeof n.position.y === 'number') node.position = { x: n.position.x, y: n.position.y };
    nodes.push(node);
  }
  const edges: ScenarioProposal['edges'] = [];
  for (const [i, e] of value.edges.entries()) {
    if (!isRecord(e) || typeof e.sourceId !== 'string' || typeof e.targetId !== 'string') {
      return { ok: false, problem: `ребро ${i + 1}: поля "sourceId" и "targetId" обязательны и должны быть текстом` };
    }
    const edge: ScenarioProposal['edges'][number] = { sourceId: e.sourceId, targetId: e.targetId };
    if (typeof e.type === 'string' && (EDGE_KINDS as readonly string[]).includes(e.type)) edge.type = e.type;
    edges.push(edge);
  }
  return { ok: true, proposal: { nodes, edges, explanation: value.explanation } };
}

const RETRY = 'Повтори ответ: один блок кода JSON {"nodes": [...], "edges": [...], "explanation": "..."} по правилам из инструкции.';

/** The check of an answer: plain text, a valid proposal, or an error with the prompt that asks again. */
export function parseScenarioAnswer(text: string): ParsedScenarioAnswer {
  const block = answerBlock(text);
  if (!block) return { text, isError: false };
  let value: unknown;
  try {
    value = JSON.parse(block.json);
  } catch (e) {
    return { text, isError: true, retryPrompt: `Блок JSON не разбирается (${e instanceof Error ? e.message : String(e)}). ${RETRY}` };
  }
  const checked = checkProposal(value);
  if (!checked.ok) return { text, isError: true, retryPrompt: `Ответ не подходит: ${checked.problem}. ${RETRY}` };
  return {
    text: block.rest || checked.proposal.explanation,
    isError: false,
    assistantMetadata: { kind: SCENARIO_AI_KIND, proposal: checked.proposal },
  };
}

/**
 * The canvas with a proposal applied: its nodes and edges added under new
 * ids, then the whole graph laid out; null when the result would hold a
 * cycle (nothing is applied then).
 */
export function applyScenarioProposal(graph: Graph, proposal: Proposal, newId?: () => string): Graph | null {
  try {
    return applyProposal(graph, proposal, newId);
  } catch (e) {
    if (e instanceof CycleError) return null;
    throw e;
  }
}

export interface ScenarioAdapterTexts {
  emptyStateTitle: string;
  emptyStateText: string;
  inputPlaceholder: string;
  /** the action's label for a number of proposed nodes: "Применить к сценарию (3 узла)" */
  apply: (count: number) => string;
}

export interface MessageAction {
  label: string;
  onClick: () => void;
}

/**
 * The chat adapter of one editor. `graph()` is read at each call (the
 * canvas changes while the chat is open); `apply` gets the proposal when
 * the user presses "Применить к сценарию" and answers whether it was
 * applied (a proposal that closes a cycle is not).
 */
export function scenarioAiChatAdapter(
  scenarioId: number | string,
  graph: () => Graph,
  apply: (proposal: ScenarioProposal) => boolean,
  texts: ScenarioAdapterTexts,
) {
  return {
    id: SCENARIO_CHAT_CONTEXT,
    priority: SCENARIO_CHAT_PRIORITY,
    sessionKey: scenarioSessionKey(scenarioId),
    emptyStateTitle: texts.emptyStateTitle,
    emptyStateText: texts.emptyStateText,
    inputPlaceholder: texts.inputPlaceholder,
    hideStructuredWhileStreaming: true,
    metadataKind: SCENARIO_AI_KIND,
    buildSystemPrompt: () => scenarioSystemPrompt(graph()),
    parseResponse: (text: string) => parseScenarioAnswer(text),
    getMessageActions: (message: { assistantMetadata?: unknown }, closeDrawer: () => void): MessageAction[] => {
      const meta = message.assistantMetadata;
      if (!isRecord(meta) || meta.kind !== SCENARIO_AI_KIND) return [];
      const checked = checkProposal(meta.proposal);
      if (!checked.ok) return [];
      const proposal = checked.proposal;
      return [{
        label: texts.apply(proposal.nodes.length),
        onClick: () => {
          if (apply(proposal)) closeDrawer();
        },
      }];
    },
  };
}
