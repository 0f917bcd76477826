// The canvas's edge kinds: each draws its line with a "+" button at the
// middle (in its active colour while the edge has a script) that opens the
// edge's drawer; a gateway edge with a condition also shows "ЕСЛИ" near its
// target, whose tooltip is the condition.
import { BaseEdge, EdgeLabelRenderer, getBezierPath, useStore, type EdgeProps, type EdgeTypes } from '@xyflow/react';
import { Tooltip } from 'antd';
import { memo } from 'react';
import { useEditorContext, type EdgeTab } from './context';
import { ifLabelPosition, type EdgeKind, type StepEdge } from './model';

export const markerId = (kind: EdgeKind) => `zevu-arrow-${kind}`;

function EdgeView({ kind, tab, ...p }: EdgeProps<StepEdge> & { kind: EdgeKind; tab: EdgeTab }) {
  const { t, openEdge } = useEditorContext();
  // zoomed far out the buttons could not be read or hit: the lines alone are drawn
  const far = useStore((s) => s.transform[2] < 0.4);
  const [path, labelX, labelY] = getBezierPath(p);
  const hasScript = !!p.data?.script;
  const condition = kind === 'GATEWAY' ? p.data?.conditionExpression : undefined;
  const ifAt = condition ? ifLabelPosition({ x: p.sourceX, y: p.sourceY }, { x: p.targetX, y: p.targetY }, { x: labelX, y: labelY }) : null;
  return (
    <>
      <BaseEdge id={p.id} path={path} style={p.style} markerEnd={`url(#${markerId(kind)})`} interactionWidth={16} />
      {far ? null : <EdgeLabelRenderer>
        <button
          type="button"
          className={`nodrag nopan zevu-edge-plus zevu-edge-plus-${kind}${hasScript ? ' zevu-edge-plus-active' : ''}${p.selected ? ' zevu-edge-plus-selected' : ''}`}
          style={{ transform: `translate(-50%, -50%) translate(${labelX}px, ${labelY}px)` }}
          aria-label={t('editEdge')}
          data-edge={p.id}
          onClick={(e) => {
            e.stopPropagation();
            openEdge(p.id, tab);
          }}
        >
          +
        </button>
        {ifAt ? (
          <Tooltip title={condition}>
            <button
              type="button"
              className="nodrag nopan zevu-edge-if"
              style={{ transform: `translate(-50%, -50%) translate(${ifAt.x}px, ${ifAt.y}px)` }}
              aria-label={`${t('ifLabel')}: ${condition}`}
              data-edge={p.id}
              onClick={(e) => {
                e.stopPropagation();
                openEdge(p.id, 'condition');
              }}
            >
              {t('ifLabel')}
            </button>
          </Tooltip>
        ) : null}
      </EdgeLabelRenderer>}
    </>
  );
}

const ScriptEdge = memo((p: EdgeProps<StepEdge>) => <EdgeView {...p} kind="DEFAULT" tab="script" />);
const TimeoutEdge = memo((p: EdgeProps<StepEdge>) => <EdgeView {...p} kind="TIMER_EVENT" tab="script" />);
const ErrorEdge = memo((p: EdgeProps<StepEdge>) => <EdgeView {...p} kind="ERROR_BOUNDARY_EVENT" tab="errors" />);
const GatewayEdge = memo((p: EdgeProps<StepEdge>) => <EdgeView {...p} kind="GATEWAY" tab="script" />);

export const EDGE_TYPES: EdgeTypes = {
  DEFAULT: ScriptEdge,
  TIMER_EVENT: TimeoutEdge,
  ERROR_BOUNDARY_EVENT: ErrorEdge,
  GATEWAY: GatewayEdge,
};
