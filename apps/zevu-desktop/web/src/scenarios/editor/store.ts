// One editor's state: the graph on the canvas, its undo history, the global
// errors that error edges refer to and the validation problems of the
// nodes. Every change that the user can undo goes through `change`, which
// takes the snapshot first; what is not an undo step (selection, measured
// sizes, a drag in progress) goes through `setGraph`.
import { useSyncExternalStore } from 'react';
import {
  dropHandleEdges, emptyHistory, redo as redoStep, revert as revertStep, snapshot, undo as undoStep,
  type EdgeData, type GlobalError, type Graph, type History, type Loaded, type StepData,
} from './model';
import type { NodeProblems } from './save';

export interface EditorState {
  graph: Graph;
  history: History;
  /** counts restores, so that node forms re-read their data after an undo or redo */
  restoreEpoch: number;
  globalErrors: GlobalError[];
  problems: NodeProblems[];
  /** the sub-process a dragged node would join when released */
  dropTarget: string | null;
  /** counts the graphs loaded onto the canvas */
  loads: number;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Structural equality of plain JSON-like values (key order does not count). */
export function deepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((v, i) => deepEqual(v, b[i]));
  }
  if (!isRecord(a) || !isRecord(b)) return false;
  const ka = Object.keys(a).filter((k) => a[k] !== undefined);
  const kb = Object.keys(b).filter((k) => b[k] !== undefined);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => deepEqual(a[k], b[k]));
}

/** A copy of the record with the value at a dotted path ("queueSelector.topicName") set. */
export function setAtPath<T extends Record<string, unknown>>(record: T, path: string, value: unknown): T {
  const [head, ...rest] = path.split('.');
  if (!rest.length) return { ...record, [head]: value };
  const inner = isRecord(record[head]) ? record[head] : {};
  return { ...record, [head]: setAtPath(inner, rest.join('.'), value) };
}

export function getAtPath(record: unknown, path: string): unknown {
  let at: unknown = record;
  for (const part of path.split('.')) {
    if (!isRecord(at)) return undefined;
    at = at[part];
  }
  return at;
}

const noTimeout = (v: unknown) => v === null || v === undefined || v === '';

export class EditorStore {
  private state: EditorState = {
    graph: { nodes: [], edges: [] },
    history: emptyHistory(),
    restoreEpoch: 0,
    globalErrors: [],
    problems: [],
    dropTarget: null,
    loads: 0,
  };
  private readonly listeners = new Set<() => void>();

  readonly getState = (): EditorState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(next: Partial<EditorState>): void {
    this.state = { ...this.state, ...next };
    for (const l of this.listeners) l();
  }

  get canUndo(): boolean {
    return this.state.history.undo.length > 0;
  }

  /** Replaces the canvas with a loaded graph: a fresh history and error store. */
  load(loaded: Loaded): void {
    this.set({
      graph: { nodes: loaded.nodes, edges: loaded.edges },
      globalErrors: loaded.errors,
      history: emptyHistory(),
      restoreEpoch: this.state.restoreEpoch + 1,
      dropTarget: null,
      loads: this.state.loads + 1,
    });
  }

  /** A change that is not an undo step. */
  setGraph(graph: Graph): void {
    if (graph !== this.state.graph) this.set({ graph });
  }

  /** Takes a snapshot of the graph as it is now (before a change the canvas makes itself, such as a drag). */
  record(): void {
    this.set({ history: snapshot(this.state.history, this.state.graph) });
  }

  /** An undoable change: a snapshot, then the new graph. Null or the same graph changes nothing. */
  change(fn: (graph: Graph) => Graph | null): boolean {
    const before = this.state.graph;
    const next = fn(before);
    if (!next || next === before) return false;
    this.set({ history: snapshot(this.state.history, before), graph: next });
    return true;
  }

  undo(): boolean {
    const r = undoStep(this.state.history, this.state.graph);
    if (!r) return false;
    this.set({ history: r.history, graph: r.graph, restoreEpoch: this.state.restoreEpoch + 1 });
    return true;
  }

  redo(): boolean {
    const r = redoStep(this.state.history, this.state.graph);
    if (!r) return false;
    this.set({ history: r.history, graph: r.graph, restoreEpoch: this.state.restoreEpoch + 1 });
    return true;
  }

  /** "Отмена": back to the state before the oldest kept change; both lists emptied. */
  revert(): boolean {
    const g = revertStep(this.state.history);
    if (!g) return false;
    this.set({ history: emptyHistory(), graph: g, restoreEpoch: this.state.restoreEpoch + 1 });
    return true;
  }

  clearHistory(): void {
    this.set({ history: emptyHistory() });
  }

  setDropTarget(id: string | null): void {
    if (id !== this.state.dropTarget) this.set({ dropTarget: id });
  }

  setProblems(problems: NodeProblems[]): void {
    this.set({ problems });
  }

  problemsOf(nodeId: string): string[] {
    const found = this.state.problems.find((p) => p.id === nodeId);
    return found ? [...new Set(found.errors)] : [];
  }

  /**
   * Writes a node's whole data record: nothing when it is deep-equal to the
   * current one; else one undo step. Error handling switched off drops the
   * node's error edges, a time-out taken away its time-out edges.
   */
  setStep(nodeId: string, data: StepData): boolean {
    return this.change((g) => {
      const node = g.nodes.find((n) => n.id === nodeId);
      if (!node || deepEqual(node.data, data)) return null;
      const next = structuredClone(data);
      let graph: Graph = { ...g, nodes: g.nodes.map((n) => (n.id === nodeId ? { ...n, data: next } : n)) };
      if (node.data.hasErrorEvent && !next.hasErrorEvent) graph = dropHandleEdges(graph, nodeId, 'ERROR_BOUNDARY_EVENT');
      if (!noTimeout(node.data.timeout) && noTimeout(next.timeout)) graph = dropHandleEdges(graph, nodeId, 'TIMER_EVENT');
      return graph;
    });
  }

  /** Sets one value at a dotted path of the node's data (nothing when it is already deep-equal). */
  updateNode(nodeId: string, path: string, value: unknown): boolean {
    return this.updateNodeData(nodeId, { [path]: value });
  }

  /** Sets several paths in one undo step; nothing unless at least one value differs. */
  updateNodeData(nodeId: string, values: Record<string, unknown>): boolean {
    const node = this.state.graph.nodes.find((n) => n.id === nodeId);
    if (!node) return false;
    let data: StepData = node.data;
    for (const [path, value] of Object.entries(values)) {
      if (!deepEqual(getAtPath(data, path), value)) data = setAtPath(data, path, structuredClone(value));
    }
    return data !== node.data && this.setStep(nodeId, data);
  }

  /** Sets a value of an edge's data at a dotted path ("script", "conditionExpression"): one undo step. */
  updateEdge(edgeId: string, path: string, value: unknown): boolean {
    const edge = this.state.graph.edges.find((e) => e.id === edgeId);
    if (!edge) return false;
    return this.setEdgeData(edgeId, setAtPath(edge.data ?? {}, path, structuredClone(value)));
  }

  /** Writes an edge's data record whole: nothing when deep-equal, else one undo step. */
  setEdgeData(edgeId: string, data: EdgeData): boolean {
    return this.change((g) => {
      const edge = g.edges.find((e) => e.id === edgeId);
      if (!edge || deepEqual(edge.data ?? {}, data)) return null;
      return { ...g, edges: g.edges.map((e) => (e.id === edgeId ? { ...e, data: structuredClone(data) } : e)) };
    });
  }

  /** Adds or changes a global error; every edge that refers to it follows. */
  putGlobalError(error: GlobalError): void {
    const id = error.refToGlobalVariable.value;
    const list = this.state.globalErrors;
    const at = list.findIndex((e) => e.refToGlobalVariable.value === id);
    this.set({ globalErrors: at < 0 ? [...list, error] : list.map((e, i) => (i === at ? error : e)) });
  }
}

/** A part of an editor's state in a component, drawn again when that part changes. */
export function useEditor<T>(store: EditorStore, select: (s: EditorState) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.getState()), () => select(store.getState()));
}
