// The scenario canvas on React Flow: the palette, the graph with its node
// and edge kinds, drops and drags into sub-processes, connections under the
// editor's rules, deletion with rewiring, grouping of a selection, the
// bottom bar (undo, redo, auto layout, mini-map, debug) and the mini-map.
// Loaded when an editor is first shown (the graph library is large).
import { ApartmentOutlined, BugOutlined, GroupOutlined, HeatMapOutlined, RedoOutlined, UndoOutlined } from '@ant-design/icons';
import {
  applyEdgeChanges, applyNodeChanges, Background, BackgroundVariant, Controls, MiniMap, Panel, ReactFlow, ReactFlowProvider,
  useReactFlow, useStore, type Connection, type EdgeChange, type IsValidConnection, type NodeChange, type OnBeforeDelete, type OnNodeDrag,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { Button, Tooltip } from 'antd';
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { showToast } from '../../shared/toast';
import { useTexts } from '../../i18n';
import { useEditorContext } from './context';
import { EDGE_TYPES, markerId } from './edges';
import {
  adopt, autoLayout, connect, connectionRefusal, CycleError, deleteNodes, drop, EDGE_COLOURS, EDGE_KINDS, group, subProcessAt,
  type NodeKind, type StepEdge, type StepNode,
} from './model';
import { NODE_TYPES } from './nodes';
import { Palette, PALETTE_DRAG_TYPE, paletteKind } from './Palette';
import { useEditor } from './store';
import { editorTexts } from './texts';
import './canvas.css';

/** Above this many nodes only the nodes and edges in view are drawn. */
const DRAW_VISIBLE_ONLY = 150;
/** The whole graph in view with 20 % around it, never magnified beyond its own size. */
const FIT = { padding: 0.2, maxZoom: 1 };
/** A graph as it opens: fitted, but never so small that its cards cannot be read (a large one opens at its middle). */
const OPEN_FIT = { ...FIT, minZoom: 0.5 };

export interface CanvasHandle {
  /** lays the graph out and fits the view; false when the graph has a cycle */
  layout(): boolean;
  fit(): void;
}

function Markers() {
  return (
    <svg className="zevu-canvas-markers" aria-hidden="true" width="0" height="0">
      <defs>
        {EDGE_KINDS.map((k) => (
          <marker key={k} id={markerId(k)} viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse">
            <path d="M0,0 L10,5 L0,10 z" fill={EDGE_COLOURS[k]} />
          </marker>
        ))}
      </defs>
    </svg>
  );
}

function BarButton({ label, icon, onClick, disabled, pressed, className }: { label: string; icon: ReactNode; onClick: () => void; disabled?: boolean; pressed?: boolean; className?: string }) {
  return (
    <Tooltip title={label}>
      <Button icon={icon} aria-label={label} onClick={onClick} disabled={disabled} aria-pressed={pressed} type={pressed ? 'primary' : 'default'} className={className} />
    </Tooltip>
  );
}

function DebugPanel() {
  const t = useTexts(editorTexts);
  const { store } = useEditorContext();
  const [x, y, zoom] = useStore((s) => s.transform);
  const nodes = useEditor(store, (s) => s.graph.nodes);
  const edges = useEditor(store, (s) => s.graph.edges);
  const selectedNodes = useMemo(() => nodes.filter((n) => n.selected), [nodes]);
  const selectedEdges = useMemo(() => edges.filter((e) => e.selected), [edges]);
  return (
    <Panel position="top-right" className="zevu-canvas-debug" aria-label={t('debug')}>
      <div>{t('debugViewport', { x: Math.round(x), y: Math.round(y), zoom: zoom.toFixed(2) })}</div>
      <div>{t('debugCounts', { nodes: nodes.length, edges: edges.length })}</div>
      {selectedNodes.map((n) => (
        <div key={n.id} className="zevu-canvas-debug-item">
          <code>{n.id}</code> {n.type} ({Math.round(n.position.x)}, {Math.round(n.position.y)}){n.parentId ? ` ← ${n.parentId}` : ''}
        </div>
      ))}
      {selectedEdges.map((e) => (
        <div key={e.id} className="zevu-canvas-debug-item">
          <code>{e.id}</code> {e.type}
          {e.data?.script ? <pre>{e.data.script}</pre> : null}
          {e.data?.conditionExpression ? <pre>{e.data.conditionExpression}</pre> : null}
        </div>
      ))}
    </Panel>
  );
}

function Flow({ onReady }: { onReady: (h: CanvasHandle) => void }) {
  const t = useTexts(editorTexts);
  const { store, readOnly } = useEditorContext();
  const graph = useEditor(store, (s) => s.graph);
  const canUndo = useEditor(store, (s) => s.history.undo.length > 0);
  const canRedo = useEditor(store, (s) => s.history.redo.length > 0);
  const rf = useReactFlow<StepNode, StepEdge>();
  const [miniMap, setMiniMap] = useState(true);
  const [debug, setDebug] = useState(false);
  const wrapper = useRef<HTMLDivElement | null>(null);

  const layout = useCallback((): boolean => {
    try {
      const laid = autoLayout(store.getState().graph);
      store.change(() => laid);
    } catch (e) {
      if (!(e instanceof CycleError)) throw e;
      showToast({ kind: 'error', description: e.message });
      return false;
    }
    void rf.fitView(FIT);
    return true;
  }, [store, rf]);

  useEffect(() => onReady({ layout, fit: () => void rf.fitView(FIT) }), [onReady, layout, rf]);

  // The view is fitted whenever another graph is loaded.
  const loads = useEditor(store, (s) => s.loads);
  useEffect(() => {
    if (loads > 1) void rf.fitView(OPEN_FIT);
  }, [loads, rf]);

  const onNodesChange = useCallback((changes: NodeChange<StepNode>[]) => {
    const g = store.getState().graph;
    store.setGraph({ ...g, nodes: applyNodeChanges(changes.filter((c) => c.type !== 'remove'), g.nodes) });
  }, [store]);
  const onEdgesChange = useCallback((changes: EdgeChange<StepEdge>[]) => {
    const g = store.getState().graph;
    store.setGraph({ ...g, edges: applyEdgeChanges(changes.filter((c) => c.type !== 'remove'), g.edges) });
  }, [store]);

  const isValidConnection = useCallback<IsValidConnection<StepEdge>>(
    (c) => !!c.source && !!c.target && connectionRefusal(store.getState().graph, c.source, c.target) === null,
    [store],
  );
  const onConnect = useCallback((c: Connection) => {
    store.change((g) => connect(g, c.source, c.target, c.sourceHandle));
  }, [store]);

  const onBeforeDelete = useCallback<OnBeforeDelete<StepNode, StepEdge>>(async ({ nodes, edges }) => {
    if (readOnly) return false;
    const nodeIds = nodes.map((n) => n.id);
    const edgeIds = new Set(edges.filter((e) => e.selected).map((e) => e.id));
    store.change((g) => {
      let next = nodeIds.length ? deleteNodes(g, nodeIds) : g;
      if (edgeIds.size) next = { ...next, edges: next.edges.filter((e) => !edgeIds.has(e.id)) };
      return next;
    });
    return false;
  }, [store, readOnly]);

  const place = useCallback((kind: NodeKind, point: { x: number; y: number }) => {
    store.change((g) => drop(g, kind, point));
  }, [store]);

  const onDragOver = useCallback((e: DragEvent) => {
    if (readOnly || !e.dataTransfer.types.includes(PALETTE_DRAG_TYPE)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
  }, [readOnly]);
  const onDrop = useCallback((e: DragEvent) => {
    const kind = paletteKind(e);
    if (!kind || readOnly) return;
    e.preventDefault();
    place(kind, rf.screenToFlowPosition({ x: e.clientX, y: e.clientY }));
  }, [place, rf, readOnly]);
  const addInMiddle = useCallback((kind: NodeKind) => {
    const box = wrapper.current?.getBoundingClientRect();
    const centre = box ? { x: box.left + box.width / 2, y: box.top + box.height / 2 } : { x: 0, y: 0 };
    place(kind, rf.screenToFlowPosition(centre));
  }, [place, rf]);

  // A top-level step dragged over a sub-process joins it when released there.
  const onNodeDrag = useCallback<OnNodeDrag<StepNode>>((e, node) => {
    if (node.parentId || node.type === 'SUB_PROCESS') return;
    const at = 'touches' in e ? e.touches[0] ?? e.changedTouches[0] : e;
    if (!at) return;
    const point = rf.screenToFlowPosition({ x: at.clientX, y: at.clientY });
    store.setDropTarget(subProcessAt(store.getState().graph.nodes, point, node.id)?.id ?? null);
  }, [rf, store]);
  const onNodeDragStop = useCallback<OnNodeDrag<StepNode>>((_e, node) => {
    const target = store.getState().dropTarget;
    store.setDropTarget(null);
    if (target) store.setGraph(adopt(store.getState().graph, node.id, target));
  }, [store]);

  const selectedTop = useMemo(() => graph.nodes.filter((n) => n.selected && !n.parentId && n.type !== 'SUB_PROCESS').map((n) => n.id), [graph.nodes]);
  const ariaLabelConfig = useMemo(() => ({
    'node.a11yDescription.default': t('aria.node'),
    'node.a11yDescription.keyboardDisabled': t('aria.nodeKeyboardDisabled'),
    'node.a11yDescription.ariaLiveMessage': ({ direction, x, y }: { direction: string; x: number; y: number }) => t('aria.moved', { direction, x, y }),
    'edge.a11yDescription.default': t('aria.edge'),
    'controls.ariaLabel': t('aria.controls'),
    'controls.zoomIn.ariaLabel': t('aria.zoomIn'),
    'controls.zoomOut.ariaLabel': t('aria.zoomOut'),
    'controls.fitView.ariaLabel': t('aria.fitView'),
    'controls.interactive.ariaLabel': t('aria.interactive'),
    'minimap.ariaLabel': t('miniMap'),
    'handle.ariaLabel': t('handles.default'),
  }), [t]);

  return (
    <div className="zevu-canvas-frame">
      <Palette onAdd={addInMiddle} disabled={readOnly} />
      <div className="zevu-canvas" ref={wrapper} onDragOver={onDragOver} onDrop={onDrop} aria-label={t('canvas')} role="region">
        <Markers />
        <ReactFlow<StepNode, StepEdge>
          nodes={graph.nodes}
          edges={graph.edges}
          nodeTypes={NODE_TYPES}
          edgeTypes={EDGE_TYPES}
          onNodesChange={onNodesChange}
          onEdgesChange={onEdgesChange}
          onConnect={onConnect}
          isValidConnection={isValidConnection}
          onBeforeDelete={onBeforeDelete}
          onNodeDragStart={() => store.record()}
          onSelectionDragStart={() => store.record()}
          onNodeDrag={onNodeDrag}
          onNodeDragStop={onNodeDragStop}
          deleteKeyCode={readOnly ? null : ['Backspace', 'Delete']}
          panActivationKeyCode={null}
          nodesDraggable={!readOnly}
          nodesConnectable={!readOnly}
          onlyRenderVisibleElements={graph.nodes.length > DRAW_VISIBLE_ONLY}
          minZoom={0.05}
          fitView
          fitViewOptions={OPEN_FIT}
          ariaLabelConfig={ariaLabelConfig}
          proOptions={{ hideAttribution: true }}
        >
          <Background variant={BackgroundVariant.Dots} gap={25} />
          <Controls position="bottom-left" showInteractive={false} />
          {miniMap ? <MiniMap pannable zoomable position="bottom-right" ariaLabel={t('miniMap')} className="zevu-minimap" /> : null}
          {debug ? <DebugPanel /> : null}
          {graph.nodes.length === 0 ? (
            <Panel position="top-center" className="zevu-canvas-empty">{readOnly ? t('emptyVersion') : t('empty')}</Panel>
          ) : null}
          {selectedTop.length > 1 && !readOnly ? (
            <Panel position="top-center" className="zevu-selection-toolbar">
              <Button icon={<GroupOutlined />} onClick={() => store.change((g) => group(g, selectedTop))} className="zevu-group-selection">
                {t('group')}
              </Button>
            </Panel>
          ) : null}
          <Panel position="bottom-center" className="zevu-canvas-bar">
            <BarButton label={t('undo')} icon={<UndoOutlined />} onClick={() => store.undo()} disabled={!canUndo || readOnly} className="zevu-undo" />
            <BarButton label={t('redo')} icon={<RedoOutlined />} onClick={() => store.redo()} disabled={!canRedo || readOnly} className="zevu-redo" />
            <BarButton label={t('layout')} icon={<ApartmentOutlined />} onClick={layout} disabled={readOnly || graph.nodes.length === 0} className="zevu-auto-layout" />
            <BarButton label={t('miniMap')} icon={<HeatMapOutlined />} onClick={() => setMiniMap(!miniMap)} pressed={miniMap} className="zevu-minimap-toggle" />
            <BarButton label={t('debug')} icon={<BugOutlined />} onClick={() => setDebug(!debug)} pressed={debug} className="zevu-debug-toggle" />
          </Panel>
        </ReactFlow>
      </div>
    </div>
  );
}

export default function Canvas({ onReady }: { onReady: (h: CanvasHandle) => void }) {
  return (
    <ReactFlowProvider>
      <Flow onReady={onReady} />
    </ReactFlowProvider>
  );
}
