// The editor's graph: canvas nodes and edges, their mapping to and from the
// stored process, and the graph operations the canvas calls (connecting,
// deleting with rewiring, grouping, the gateway switch, auto layout).
// Pure functions over plain records, so the canvas and the tests share them.
import type { Edge, Node } from '@xyflow/react';
import type { Model } from '../../api/models';
import { textOf } from '../../i18n';
import { counted } from '../../shared/plural';
import { writeProperties } from '../steps/properties';
import { editorTexts } from './texts';

export type NodeKind =
  | 'SEND_MESSAGE' | 'READ_MESSAGE' | 'READ_ALL_MESSAGES' | 'SEND_SQL' | 'TIMER' | 'SCRIPT' | 'REST'
  | 'SUB_PROCESS' | 'SUB_SCENARIO' | 'INCLUSIVE_GATEWAY' | 'EXCLUSIVE_GATEWAY' | 'PARALLEL_GATEWAY';
export type EdgeKind = Model<'BpmnEdgeType'>;
export type Process = Model<'BpmnProcessDto'>;
export type StoredNode = Model<'BpmnNodeDto'>;
export type StoredEdge = Model<'BpmnEdgeDto'>;
export type BoundaryEvent = Model<'BpmnBoundaryEventDto'>;
export type StoredError = Model<'BpmnErrorDto'>;

export const TASK_KINDS: readonly NodeKind[] = [
  'SEND_MESSAGE', 'READ_MESSAGE', 'READ_ALL_MESSAGES', 'SEND_SQL', 'TIMER', 'SCRIPT', 'REST', 'SUB_PROCESS', 'SUB_SCENARIO',
];
export const GATEWAY_KINDS: readonly NodeKind[] = ['INCLUSIVE_GATEWAY', 'EXCLUSIVE_GATEWAY', 'PARALLEL_GATEWAY'];

export const EDGE_KINDS: readonly EdgeKind[] = ['DEFAULT', 'GATEWAY', 'ERROR_BOUNDARY_EVENT', 'TIMER_EVENT'];

export const isGateway = (kind: unknown): boolean => GATEWAY_KINDS.includes(kind as NodeKind);

/** A step's fields flattened: name, description, timeout, iterations, hasErrorEvent, type and its properties. */
export type StepData = Record<string, unknown> & {
  name?: string;
  description?: string | null;
  type: NodeKind;
  iterations?: number;
  timeout?: string | null;
  hasErrorEvent?: boolean;
};

export interface EdgeData extends Record<string, unknown> {
  script?: string;
  conditionExpression?: string;
  refToGlobalVariable?: string;
  name?: string;
  code?: string;
  message?: string;
  variableCode?: string;
  variableMessage?: string;
}

export type StepNode = Node<StepData, NodeKind>;
export type StepEdge = Edge<EdgeData, EdgeKind>;

export interface Graph {
  nodes: StepNode[];
  edges: StepEdge[];
}

/** A global error that error edges refer to, identified by `refToGlobalVariable.value`. */
export interface GlobalError {
  refToGlobalVariable: { label: string; value: string };
  title?: string;
  name?: string;
  code?: string;
  message?: string;
  script?: string;
  variableCode?: string;
  variableMessage?: string;
}

export const SUB_PROCESS_SIZE = { width: 600, height: 450 };
export const EDGE_COLOURS: Record<EdgeKind, string> = {
  DEFAULT: 'var(--edge-default, #8c8c8c)',
  GATEWAY: 'var(--edge-default, #8c8c8c)',
  ERROR_BOUNDARY_EVENT: 'var(--edge-error, #d4380d)',
  TIMER_EVENT: 'var(--edge-timer, #1677ff)',
};

export function defaultName(kind: NodeKind): string {
  return textOf(editorTexts)(`kinds.${kind}`);
}

/** The properties of a freshly dropped step of that kind. */
export function defaultProperties(kind: NodeKind): Record<string, unknown> {
  const selector = () => ({ brokerName: null, brokerType: null });
  switch (kind) {
    case 'TIMER': return { duration: null };
    case 'SEND_MESSAGE': return { templateHeaderId: null };
    case 'READ_MESSAGE': return { headerRegex: null, bindingRules: null, queueSelector: selector() };
    case 'READ_ALL_MESSAGES': return { queueSelector: selector(), messageFilter: null, resultProperty: null, bindingRules: [] };
    case 'SEND_SQL': return { connectionCredentialsId: null, sql: '', bindingRules: [], resultProperty: null };
    case 'SCRIPT': return { script: null };
    case 'REST': return { collectionId: null, requestId: null, bindingRules: null, headersBindingRules: [] };
    case 'SUB_SCENARIO': return { scenarioId: null, inputVariables: null, outputVariables: null };
    default: return {};
  }
}

/** A random version-4 UUID whose first character is a letter a–f, so that it can serve as an XML id. */
export function getRandomUUID(random: () => number = Math.random): string {
  const hex = '0123456789abcdef';
  const digit = () => hex[Math.floor(random() * 16)];
  let id = '';
  for (let i = 0; i < 36; i++) {
    if (i === 8 || i === 13 || i === 18 || i === 23) id += '-';
    else if (i === 14) id += '4';
    else if (i === 19) id += '89ab'[Math.floor(random() * 4)];
    else id += digit();
  }
  return 'abcdef'[Math.floor(random() * 6)] + id.slice(1);
}

export const edgeId = (source: string, target: string): string => `${source}_${target}`;

const clone = <T>(value: T): T => structuredClone(value);

export function makeEdge(source: string, target: string, kind: EdgeKind = 'DEFAULT', data: EdgeData = {}, id?: string): StepEdge {
  return {
    id: id ?? edgeId(source, target),
    source,
    target,
    sourceHandle: kind,
    type: kind,
    animated: true,
    style: { stroke: EDGE_COLOURS[kind] },
    data,
  };
}

/**
 * The size a node is drawn with before the canvas has measured it, so that
 * a loaded graph shows at once (a sub-process keeps its own size).
 */
export function withInitialSize(node: StepNode): StepNode {
  if (node.type === 'SUB_PROCESS') {
    const { width, height } = sizeOf(node);
    return { ...node, initialWidth: width, initialHeight: height };
  }
  return isGateway(node.type) ? { ...node, initialWidth: 80, initialHeight: 80 } : { ...node, initialWidth: 280, initialHeight: 130 };
}

/** Keeps every sub-process before the other nodes (a parent must come before its children). */
export function orderNodes(nodes: StepNode[]): StepNode[] {
  return [...nodes.filter((n) => n.type === 'SUB_PROCESS'), ...nodes.filter((n) => n.type !== 'SUB_PROCESS')];
}

// ---------------------------------------------------------------------------
// Stored process -> canvas

export interface Loaded extends Graph {
  errors: GlobalError[];
}

export function toCanvas(process: Process | null | undefined): Loaded {
  const nodes: StepNode[] = [];
  const storedEdges: StoredEdge[] = [...(process?.edges ?? [])];
  const walk = (list: StoredNode[] | undefined, parent?: string) => {
    for (const stored of list ?? []) {
      nodes.push(nodeOf(stored, parent));
      if (stored.type === 'SUB_PROCESS') {
        storedEdges.push(...(stored.edges ?? []));
        walk(stored.children, stored.uuid);
      }
    }
  };
  walk(process?.nodes);

  const events = new Map((process?.boundaryEvents ?? []).map((e) => [e.id ?? '', e]));
  const edges = storedEdges.map((stored): StepEdge => {
    const stype = stored.type ?? 'DEFAULT';
    const boundary = stype === 'ERROR_BOUNDARY_EVENT' || stype === 'TIMER_EVENT';
    const event = boundary ? events.get(stored.sourceRef ?? '') : undefined;
    const kind: EdgeKind = boundary || stype === 'GATEWAY' ? stype : 'DEFAULT';
    const data: EdgeData = {};
    if (stored.script?.script != null) data.script = stored.script.script;
    if (stored.conditionExpression != null) data.conditionExpression = stored.conditionExpression;
    if (kind === 'ERROR_BOUNDARY_EVENT' && event?.errorDefinition?.errorRef) {
      data.refToGlobalVariable = event.errorDefinition.errorRef;
    }
    const source = (boundary ? event?.attachedRef : undefined) ?? stored.sourceRef ?? '';
    return makeEdge(source, stored.targetRef ?? '', kind, data, stored.id);
  });

  const definitions = new Map<string, Model<'BpmnErrorEventDefinitionDto'>>();
  for (const e of process?.boundaryEvents ?? []) {
    const ref = e.errorDefinition?.errorRef;
    if (ref && !definitions.has(ref)) definitions.set(ref, e.errorDefinition!);
  }
  const errors: GlobalError[] = [];
  for (const stored of process?.errors ?? []) {
    const definition = definitions.get(stored.id ?? '');
    if (!definition) continue;
    errors.push({
      refToGlobalVariable: { label: stored.id ?? '', value: stored.id ?? '' },
      code: stored.errorCode,
      message: stored.errorMessage,
      name: stored.name,
      variableCode: definition.errorCodeVariable,
      variableMessage: definition.errorMessageVariable,
    });
  }
  return { nodes: orderNodes(nodes).map(withInitialSize), edges, errors };
}

function nodeOf(stored: StoredNode, parent?: string): StepNode {
  const kind = stored.type as NodeKind;
  const { children: _c, edges: _e, sourceRefs: _s, targetRefs: _t, position: _p, dimension: _d, properties: _props, uuid: _u, ...own } = stored;
  let data: StepData;
  if (isGateway(kind)) {
    data = { ...own, type: kind } as StepData;
  } else if (kind === 'SUB_PROCESS') {
    data = { ...own, type: kind, hasErrorEvent: stored.properties?.hasErrorEvent ?? false } as StepData;
  } else {
    const props = (stored.properties ?? {}) as Record<string, unknown>;
    data = { ...own, ...props, type: kind } as StepData;
    if (stored.timeout != null) data.timeout = stored.timeout;
    data.iterations = stored.iterations ?? 1;
  }
  const node: StepNode = {
    id: stored.uuid ?? '',
    type: kind,
    position: { x: stored.position?.x ?? 0, y: stored.position?.y ?? 0 },
    sourcePosition: 'right' as StepNode['sourcePosition'],
    targetPosition: 'left' as StepNode['targetPosition'],
    data,
  };
  if (parent) {
    node.parentId = parent;
    node.extent = 'parent';
  }
  if (kind === 'SUB_PROCESS') {
    node.style = { width: stored.dimension?.width ?? SUB_PROCESS_SIZE.width, height: stored.dimension?.height ?? SUB_PROCESS_SIZE.height };
  }
  return node;
}

// ---------------------------------------------------------------------------
// Canvas -> stored process

export function toProcess(graph: Graph, globalErrors: GlobalError[]): Process {
  const byError = new Map(globalErrors.map((e) => [e.refToGlobalVariable.value, e]));
  const referred = (edge: StepEdge): GlobalError | undefined => {
    const ref = edge.data?.refToGlobalVariable;
    if (!ref) return undefined;
    const d = edge.data ?? {};
    return byError.get(ref) ?? {
      refToGlobalVariable: { label: ref, value: ref },
      name: d.name, code: d.code, message: d.message, variableCode: d.variableCode, variableMessage: d.variableMessage,
    };
  };
  const kindOf = (edge: StepEdge): EdgeKind => (edge.type ?? edge.sourceHandle ?? 'DEFAULT') as EdgeKind;
  const isBoundary = (kind: EdgeKind) => kind === 'ERROR_BOUNDARY_EVENT' || kind === 'TIMER_EVENT';

  // errors: one per distinct global error an error edge refers to
  const errors: StoredError[] = [];
  const seen = new Set<string>();
  for (const edge of graph.edges) {
    if (kindOf(edge) !== 'ERROR_BOUNDARY_EVENT') continue;
    const error = referred(edge);
    if (!error || seen.has(error.refToGlobalVariable.value)) continue;
    seen.add(error.refToGlobalVariable.value);
    const id = error.refToGlobalVariable.value;
    errors.push({ id, name: id, errorCode: error.code, errorMessage: error.message });
  }

  // boundary events: one per error or time-out edge
  const boundaryEvents: BoundaryEvent[] = [];
  for (const edge of graph.edges) {
    const kind = kindOf(edge);
    if (!isBoundary(kind)) continue;
    const event: BoundaryEvent = {
      id: `boundary_ev_${edge.id}`,
      name: `boundary_ev_${edge.id}`,
      attachedRef: edge.source,
      targetRef: edge.id,
      type: kind === 'ERROR_BOUNDARY_EVENT' ? 'ERROR' : 'TIMER',
    };
    const error = kind === 'ERROR_BOUNDARY_EVENT' ? referred(edge) : undefined;
    if (error) {
      event.errorDefinition = {
        id: `error_ev_def_${edge.id}`,
        errorRef: error.refToGlobalVariable.value,
        errorCodeVariable: error.variableCode,
        errorMessageVariable: error.variableMessage,
      };
    }
    boundaryEvents.push(event);
  }

  // edges: error and time-out edges leave the first boundary event of their kind on the source
  const firstEvent = (node: string, type: 'ERROR' | 'TIMER') =>
    boundaryEvents.find((e) => e.attachedRef === node && e.type === type)?.id;
  const edges: StoredEdge[] = graph.edges.map((edge) => {
    const kind = kindOf(edge);
    const sourceRef = isBoundary(kind) ? firstEvent(edge.source, kind === 'ERROR_BOUNDARY_EVENT' ? 'ERROR' : 'TIMER') : edge.source;
    const stored: StoredEdge = { id: edge.id, sourceRef, targetRef: edge.target, type: kind };
    if (edge.data?.script) stored.script = { script: edge.data.script, format: 'javascript' } as StoredEdge['script'];
    if (edge.data?.conditionExpression) stored.conditionExpression = edge.data.conditionExpression;
    return stored;
  });

  // nodes, each with its incoming and outgoing edge ids
  const stored = new Map<string, StoredNode>();
  const top: StoredNode[] = [];
  for (const node of graph.nodes) {
    const s = storedNodeOf(node);
    s.sourceRefs = edges.filter((e) => e.targetRef === node.id).map((e) => e.id ?? '');
    s.targetRefs = edges.filter((e) => e.sourceRef === node.id).map((e) => e.id ?? '');
    stored.set(node.id, s);
  }
  const byId = new Map(edges.map((e) => [e.id ?? '', e]));
  const moved = new Set<string>();
  for (const node of graph.nodes) {
    const s = stored.get(node.id)!;
    const parent = node.parentId ? stored.get(node.parentId) : undefined;
    if (!parent) {
      top.push(s);
      continue;
    }
    parent.children!.push(s);
    for (const id of [...(s.sourceRefs ?? []), ...(s.targetRefs ?? [])]) {
      if (moved.has(id) || !byId.has(id)) continue;
      moved.add(id);
      parent.edges!.push(byId.get(id)!);
    }
  }
  return { nodes: top, edges: edges.filter((e) => !moved.has(e.id ?? '')), boundaryEvents, errors };
}

function storedNodeOf(node: StepNode): StoredNode {
  const data = node.data;
  const kind = node.type ?? data.type;
  const s: StoredNode = {
    uuid: node.id,
    type: kind,
    name: data.name,
    description: data.description ?? undefined,
    timeout: data.timeout ?? undefined,
    iterations: data.iterations ?? 1,
    position: { x: node.position.x, y: node.position.y },
  };
  if (data.description === null) (s as Record<string, unknown>).description = null;
  if (data.timeout === null) (s as Record<string, unknown>).timeout = null;
  if (isGateway(kind)) {
    (s as Record<string, unknown>).properties = null;
  } else if (kind === 'SUB_PROCESS') {
    s.properties = { type: kind, hasErrorEvent: data.hasErrorEvent ?? false } as StoredNode['properties'];
    s.dimension = { width: Math.round(sizeOf(node).width), height: Math.round(sizeOf(node).height) };
    s.children = [];
    s.edges = [];
  } else {
    s.properties = writeProperties(kind, data) as StoredNode['properties'];
  }
  return s;
}

// ---------------------------------------------------------------------------
// Graph operations

export function sizeOf(node: StepNode): { width: number; height: number } {
  const num = (v: unknown) => (typeof v === 'number' ? v : typeof v === 'string' ? parseFloat(v) || undefined : undefined);
  return {
    width: node.measured?.width ?? node.width ?? num(node.style?.width) ?? 280,
    height: node.measured?.height ?? node.height ?? num(node.style?.height) ?? 120,
  };
}

/** A node's position on the canvas (a child's is relative to its parent). */
export function absolutePosition(node: StepNode, nodes: StepNode[]): { x: number; y: number } {
  const parent = node.parentId ? nodes.find((n) => n.id === node.parentId) : undefined;
  if (!parent) return { ...node.position };
  return { x: parent.position.x + node.position.x, y: parent.position.y + node.position.y };
}

/** Whether `to` can be reached from `from` along outgoing edges. */
export function reaches(edges: StepEdge[], from: string, to: string): boolean {
  const seen = new Set<string>([from]);
  const stack = [from];
  while (stack.length) {
    const at = stack.pop()!;
    if (at === to) return true;
    for (const e of edges) if (e.source === at && !seen.has(e.target)) {
      seen.add(e.target);
      stack.push(e.target);
    }
  }
  return false;
}

export type Refusal = 'self' | 'crossing' | 'cycle' | null;

/** Why a connection from source to target is refused, or null when it may be drawn. */
export function connectionRefusal(graph: Graph, source: string, target: string): Refusal {
  if (source === target) return 'self';
  const a = graph.nodes.find((n) => n.id === source);
  const b = graph.nodes.find((n) => n.id === target);
  if (!a || !b) return 'crossing';
  if ((a.parentId ?? null) !== (b.parentId ?? null)) return 'crossing';
  if (reaches(graph.edges, target, source)) return 'cycle';
  return null;
}

export function connect(graph: Graph, source: string, target: string, handle?: string | null): Graph | null {
  if (connectionRefusal(graph, source, target)) return null;
  const kind = (handle ?? 'DEFAULT') as EdgeKind;
  const edge = makeEdge(source, target, kind);
  if (graph.edges.some((e) => e.id === edge.id)) return null;
  return { ...graph, edges: [...graph.edges, edge] };
}

/**
 * Removes the nodes (and a sub-process's children) with their edges, joining each predecessor to each
 * successor; nodes are taken one after another, so deleting neighbours joins across all of them.
 */
export function deleteNodes(graph: Graph, ids: string[]): Graph {
  const gone = new Set(ids);
  for (const n of graph.nodes) if (n.parentId && gone.has(n.parentId)) gone.add(n.id);
  let edges = graph.edges;
  for (const id of gone) {
    const preds = edges.filter((e) => e.target === id).map((e) => e.source);
    const succs = edges.filter((e) => e.source === id).map((e) => e.target);
    edges = edges.filter((e) => e.source !== id && e.target !== id);
    for (const p of preds) for (const s of succs) {
      if (p === s) continue;
      const e = makeEdge(p, s);
      if (!edges.some((x) => x.id === e.id)) edges = [...edges, e];
    }
  }
  return { nodes: graph.nodes.filter((n) => !gone.has(n.id)), edges };
}

function clampInto(pos: { x: number; y: number }, size: { width: number; height: number }, parent: StepNode) {
  const box = sizeOf(parent);
  const clamp = (v: number, len: number, max: number) => (v < 0 ? 0 : v + len > max ? Math.max(0, max - len) : v);
  return { x: clamp(pos.x, size.width, box.width), y: clamp(pos.y, size.height, box.height) };
}

/** The sub-process under a 20 × 20 area around the canvas point, if any. */
export function subProcessAt(nodes: StepNode[], point: { x: number; y: number }, except?: string): StepNode | undefined {
  return nodes.find((n) => {
    if (n.type !== 'SUB_PROCESS' || n.id === except) return false;
    const { width, height } = sizeOf(n);
    return point.x + 10 >= n.position.x && point.x - 10 <= n.position.x + width
      && point.y + 10 >= n.position.y && point.y - 10 <= n.position.y + height;
  });
}

export function newNode(kind: NodeKind, id: string = getRandomUUID()): StepNode {
  const node: StepNode = {
    id,
    type: kind,
    position: { x: 0, y: 0 },
    selected: true,
    data: { description: null, iterations: 1, type: kind, name: defaultName(kind), ...defaultProperties(kind) },
  };
  if (kind === 'SUB_PROCESS') node.style = { ...SUB_PROCESS_SIZE };
  return withInitialSize(node);
}

/** Drops a new step at the canvas point; null when a sub-process is dropped onto a sub-process. */
export function drop(graph: Graph, kind: NodeKind, point: { x: number; y: number }, id?: string): Graph | null {
  const parent = subProcessAt(graph.nodes, point);
  if (parent && kind === 'SUB_PROCESS') return null;
  const node = newNode(kind, id);
  node.position = { ...point };
  if (parent) {
    node.parentId = parent.id;
    node.extent = 'parent';
    node.position = clampInto({ x: point.x - parent.position.x, y: point.y - parent.position.y }, sizeOf(node), parent);
  }
  const others = graph.nodes.map((n) => (n.selected ? { ...n, selected: false } : n));
  return { ...graph, nodes: orderNodes([...others, node]) };
}

/** A top-level task or gateway released over a sub-process becomes its child; edges leaving the group go. */
export function adopt(graph: Graph, nodeId: string, parentId: string): Graph {
  const node = graph.nodes.find((n) => n.id === nodeId);
  const parent = graph.nodes.find((n) => n.id === parentId);
  if (!node || !parent || node.type === 'SUB_PROCESS' || node.parentId === parentId) return graph;
  const abs = absolutePosition(node, graph.nodes);
  const child: StepNode = {
    ...node,
    parentId,
    extent: 'parent',
    position: clampInto({ x: abs.x - parent.position.x, y: abs.y - parent.position.y }, sizeOf(node), parent),
  };
  const nodes = graph.nodes.map((n) => (n.id === nodeId ? child : n));
  const inGroup = (id: string) => nodes.find((n) => n.id === id)?.parentId === parentId;
  const edges = graph.edges.filter((e) => (e.source !== nodeId && e.target !== nodeId) || (inGroup(e.source) && inGroup(e.target)));
  return { nodes, edges };
}

/** Groups the top-level nodes into a new sub-process 25 units larger than their bounding box. */
export function group(graph: Graph, ids: string[], id = `SUB_PROCESS_${Math.random() * 10000}`): Graph {
  const chosen = new Set(graph.nodes.filter((n) => ids.includes(n.id) && !n.parentId && n.type !== 'SUB_PROCESS').map((n) => n.id));
  if (chosen.size < 2) return graph;
  const members = graph.nodes.filter((n) => chosen.has(n.id));
  const left = Math.min(...members.map((n) => n.position.x)) - 25;
  const top = Math.min(...members.map((n) => n.position.y)) - 25;
  const right = Math.max(...members.map((n) => n.position.x + sizeOf(n).width)) + 25;
  const bottom = Math.max(...members.map((n) => n.position.y + sizeOf(n).height)) + 25;
  const box = withInitialSize({ ...newNode('SUB_PROCESS', id), selected: false, position: { x: left, y: top }, style: { width: right - left, height: bottom - top } });
  const nodes = graph.nodes.map((n) => chosen.has(n.id)
    ? { ...n, parentId: id, extent: 'parent' as const, selected: false, position: { x: n.position.x - left, y: n.position.y - top } }
    : { ...n, selected: false });
  const edges = graph.edges.filter((e) => chosen.has(e.source) === chosen.has(e.target));
  return { nodes: orderNodes([box, ...nodes]), edges };
}

/** Moves a child to the top level at its absolute position, without its edges. */
export function detach(graph: Graph, nodeId: string): Graph {
  const node = graph.nodes.find((n) => n.id === nodeId);
  if (!node?.parentId) return graph;
  const abs = absolutePosition(node, graph.nodes);
  const { parentId: _p, extent: _e, ...rest } = node;
  return {
    nodes: graph.nodes.map((n) => (n.id === nodeId ? { ...rest, position: abs } : n)),
    edges: graph.edges.filter((e) => e.source !== nodeId && e.target !== nodeId),
  };
}

/** Moves all children to the top level (keeping their edges) and removes the sub-process with its own edges. */
export function ungroup(graph: Graph, parentId: string): Graph {
  const parent = graph.nodes.find((n) => n.id === parentId);
  if (!parent) return graph;
  const nodes = graph.nodes.filter((n) => n.id !== parentId).map((n) => {
    if (n.parentId !== parentId) return n;
    const { parentId: _p, extent: _e, ...rest } = n;
    return { ...rest, position: { x: parent.position.x + n.position.x, y: parent.position.y + n.position.y } };
  });
  return { nodes, edges: graph.edges.filter((e) => e.source !== parentId && e.target !== parentId) };
}

/** The smallest size of a sub-process: its children's bounding box, at least 300 × 150. */
export function minGroupSize(graph: Graph, parentId: string): { width: number; height: number } {
  let width = 300;
  let height = 150;
  for (const n of graph.nodes) if (n.parentId === parentId) {
    const s = sizeOf(n);
    width = Math.max(width, n.position.x + s.width);
    height = Math.max(height, n.position.y + s.height);
  }
  return { width, height };
}

/** Switches a gateway's kind, rewriting its outgoing edges (a parallel gateway drops their conditions). */
export function switchGateway(graph: Graph, nodeId: string, kind: NodeKind): Graph {
  if (!isGateway(kind)) return graph;
  const edgeKind: EdgeKind = kind === 'PARALLEL_GATEWAY' ? 'DEFAULT' : 'GATEWAY';
  return {
    nodes: graph.nodes.map((n) => (n.id === nodeId ? { ...n, type: kind, data: { ...n.data, type: kind, name: defaultName(kind) } } : n)),
    edges: graph.edges.map((e) => {
      if (e.source !== nodeId) return e;
      const data: EdgeData = { ...e.data };
      if (kind === 'PARALLEL_GATEWAY') delete data.conditionExpression;
      return { ...e, type: edgeKind, sourceHandle: edgeKind, style: { stroke: EDGE_COLOURS[edgeKind] }, data };
    }),
  };
}

/** Removes the edges leaving a node's handle of that kind (error handling or time-out switched off). */
export function dropHandleEdges(graph: Graph, nodeId: string, kind: EdgeKind): Graph {
  return { ...graph, edges: graph.edges.filter((e) => !(e.source === nodeId && (e.sourceHandle ?? e.type) === kind)) };
}

export class CycleError extends Error {
  constructor() {
    super(textOf(editorTexts)('cycle'));
  }
}

/** Kahn levels and column placement, for the top level and then each sub-process's children. */
export function autoLayout(graph: Graph): Graph {
  const placed = new Map<string, { x: number; y: number }>();
  const groups = new Map<string | undefined, StepNode[]>();
  for (const n of graph.nodes) {
    const key = n.parentId;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key)!.push(n);
  }
  for (const members of groups.values()) layoutGroup(members, graph.edges, placed);
  return { ...graph, nodes: graph.nodes.map((n) => (placed.has(n.id) ? { ...n, position: placed.get(n.id)! } : n)) };
}

function layoutGroup(members: StepNode[], allEdges: StepEdge[], placed: Map<string, { x: number; y: number }>) {
  const ids = new Set(members.map((n) => n.id));
  const edges = allEdges.filter((e) => ids.has(e.source) && ids.has(e.target));
  const preds = new Map<string, string[]>(members.map((n) => [n.id, []]));
  const succs = new Map<string, string[]>(members.map((n) => [n.id, []]));
  for (const e of edges) {
    preds.get(e.target)!.push(e.source);
    succs.get(e.source)!.push(e.target);
  }
  const indegree = new Map(members.map((n) => [n.id, preds.get(n.id)!.length]));
  const level = new Map<string, number>();
  const queue = members.filter((n) => indegree.get(n.id) === 0).map((n) => n.id);
  for (const id of queue) level.set(id, 0);
  let reached = 0;
  while (queue.length) {
    const id = queue.shift()!;
    reached++;
    for (const s of succs.get(id)!) {
      level.set(s, Math.max(level.get(s) ?? 0, level.get(id)! + 1));
      indegree.set(s, indegree.get(s)! - 1);
      if (indegree.get(s) === 0) queue.push(s);
    }
  }
  if (reached < members.length) throw new CycleError();

  const byId = new Map(members.map((n) => [n.id, n]));
  const mean = (xs: number[]) => xs.reduce((a, b) => a + b, 0) / xs.length;
  const columns: StepNode[][] = [];
  for (const n of members) (columns[level.get(n.id)!] ??= []).push(n);
  const width = (n: StepNode) => Math.max(280, n.measured?.width ?? n.width ?? (typeof n.style?.width === 'number' ? n.style.width : 0));
  const height = (n: StepNode) => n.measured?.height ?? n.height ?? (typeof n.style?.height === 'number' ? n.style.height : undefined) ?? 120;
  let x = 40;
  for (const column of columns) {
    if (!column) continue;
    const key = (n: StepNode) => {
      const p = preds.get(n.id)!.map((id) => byId.get(id)!.position.y);
      let k = p.length ? mean(p) : n.position.y;
      if (isGateway(n.type)) {
        const s = succs.get(n.id)!.map((id) => byId.get(id)!.position.y);
        if (s.length) k = mean([k, mean(s)]);
      }
      return k;
    };
    const sorted = column.map((n) => ({ n, k: key(n) })).sort((a, b) => a.k - b.k || a.n.position.y - b.n.position.y).map((e) => e.n);
    let cursor = 40;
    for (const n of sorted) {
      const h = height(n);
      const done = preds.get(n.id)!.filter((id) => placed.has(id));
      const centre = done.length
        ? mean(done.map((id) => placed.get(id)!.y + height(byId.get(id)!) / 2))
        : n.position.y + h / 2;
      const y = Math.max(cursor, centre - h / 2);
      placed.set(n.id, { x, y });
      cursor = y + h + 40;
    }
    x += Math.max(...column.map(width)) + 100;
  }
}

// ---------------------------------------------------------------------------
// History

export const HISTORY_LIMIT = 100;

export interface History {
  undo: Graph[];
  redo: Graph[];
}

export const emptyHistory = (): History => ({ undo: [], redo: [] });

/** Records the state before a change; a new snapshot clears the redo list. */
export function snapshot(history: History, current: Graph): History {
  const undo = [...history.undo, clone(current)];
  if (undo.length > HISTORY_LIMIT) undo.splice(0, undo.length - HISTORY_LIMIT);
  return { undo, redo: [] };
}

export function undo(history: History, current: Graph): { history: History; graph: Graph } | null {
  if (!history.undo.length) return null;
  const undoList = history.undo.slice(0, -1);
  return { history: { undo: undoList, redo: [...history.redo, clone(current)] }, graph: history.undo[history.undo.length - 1] };
}

export function redo(history: History, current: Graph): { history: History; graph: Graph } | null {
  if (!history.redo.length) return null;
  return {
    history: { undo: [...history.undo, clone(current)], redo: history.redo.slice(0, -1) },
    graph: history.redo[history.redo.length - 1],
  };
}

/** "Отмена": back to the oldest kept snapshot, both lists emptied. */
export function revert(history: History): Graph | null {
  return history.undo.length ? history.undo[0] : null;
}

// ---------------------------------------------------------------------------
// Global errors

/** The id a typed global error gets: lower case, only ASCII letters, digits and "_". */
export function globalErrorId(typed: string): string {
  return typed.toLowerCase().replace(/[^a-z0-9_]/g, '');
}

/** Applies a proposal of the assistant: new ids, default properties overlaid, appended and laid out. */
export interface Proposal {
  nodes: { id: string; type: string; name: string; description?: string; properties?: Record<string, unknown>; position?: { x: number; y: number } }[];
  edges: { sourceId: string; targetId: string; type?: string }[];
}

export function applyProposal(graph: Graph, proposal: Proposal, newId: () => string = getRandomUUID): Graph {
  const ids = new Map<string, string>();
  const nodes: StepNode[] = proposal.nodes.map((p) => {
    const id = newId();
    ids.set(p.id, id);
    const kind = p.type as NodeKind;
    const node: StepNode = {
      id,
      type: kind,
      position: { x: 0, y: 0 },
      data: { name: p.name, description: p.description ?? '', iterations: 1, type: kind, ...defaultProperties(kind), ...(p.properties ?? {}) },
    };
    if (kind === 'SUB_PROCESS') node.style = { ...SUB_PROCESS_SIZE };
    return withInitialSize(node);
  });
  const edges = proposal.edges
    .filter((e) => ids.has(e.sourceId) && ids.has(e.targetId))
    .map((e) => makeEdge(ids.get(e.sourceId)!, ids.get(e.targetId)!, (e.type ?? 'DEFAULT') as EdgeKind));
  // an error edge leaves a step whose error handling is on
  for (const e of edges) if (e.type === 'ERROR_BOUNDARY_EVENT') {
    const source = nodes.find((n) => n.id === e.source);
    if (source) source.data.hasErrorEvent = true;
  }
  return autoLayout({ nodes: orderNodes([...graph.nodes, ...nodes]), edges: [...graph.edges, ...edges] });
}

/** "N узлов" for the assistant's apply button. */
export function nodeCount(n: number, lang: string): string {
  const t = textOf(editorTexts);
  return counted(n, { one: t('node.one'), few: t('node.few'), many: t('node.many') }, lang);
}

/**
 * Where a gateway edge's "ЕСЛИ" label sits: dx, dy are the distances from
 * the source to the middle of the edge; x is the target's x minus dx/2 when
 * the target lies right of or level with the source (else the target's x),
 * y the source's y plus 1.75 dy when the target lies below or level with it
 * (else the source's y minus 1.75 dy).
 */
export function ifLabelPosition(
  source: { x: number; y: number },
  target: { x: number; y: number },
  middle: { x: number; y: number },
): { x: number; y: number } {
  const dx = Math.abs(middle.x - source.x);
  const dy = Math.abs(middle.y - source.y);
  return {
    x: target.x >= source.x ? target.x - dx / 2 : target.x,
    y: target.y >= source.y ? source.y + 1.75 * dy : source.y - 1.75 * dy,
  };
}
