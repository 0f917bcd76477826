// The canvas's node kinds: the task card around each step's body, the
// sub-process (a resizable frame that holds steps) and the gateway.
import { DeleteOutlined, SettingOutlined, UngroupOutlined, WarningFilled } from '@ant-design/icons';
import { Dropdown, Input } from 'antd';
import { Handle, NodeResizer, Position, useStore, type NodeProps, type NodeTypes } from '@xyflow/react';
import { Fragment, memo, useEffect, useState, type ReactNode } from 'react';
import { renderTaskBody } from '../steps/registry';
import { useEditorContext } from './context';
import { KIND_ICONS } from './icons';
import {
  defaultName, deleteNodes, detach, GATEWAY_KINDS, minGroupSize, switchGateway, ungroup,
  type EdgeKind, type NodeKind, type StepData, type StepNode,
} from './model';
import { StepSettings } from './StepSettings';
import { useEditor } from './store';

const cls = (...names: (string | false | null | undefined)[]) => names.filter(Boolean).join(' ');

/** The target handle on the left and the three source handles on the right of a card or sub-process. */
function StepHandles({ step, connectable }: { step: StepData; connectable: boolean }) {
  const { t } = useEditorContext();
  const errorOn = !!step.hasErrorEvent;
  const timeoutOn = !!step.timeout;
  const source = (kind: EdgeKind, top: string, on: boolean, label: string) => (
    <Handle
      type="source"
      id={kind}
      position={Position.Right}
      style={{ top }}
      className={cls('zevu-handle', `zevu-handle-${kind}`, !on && 'zevu-handle-off')}
      isConnectable={connectable && on}
      data-handle={kind}
      title={label}
    />
  );
  return (
    <>
      <Handle type="target" position={Position.Left} className="zevu-handle zevu-handle-target" isConnectable={connectable} title={t('handles.target')} />
      {source('ERROR_BOUNDARY_EVENT', '25%', errorOn, t('handles.error'))}
      {source('DEFAULT', '50%', true, t('handles.default'))}
      {source('TIMER_EVENT', '75%', timeoutOn, t('handles.timer'))}
    </>
  );
}

function Problems({ id }: { id: string }) {
  const { store } = useEditorContext();
  const errors = useEditor(store, (s) => s.problems.find((p) => p.id === id)?.errors);
  if (!errors?.length) return null;
  return (
    <ul className="zevu-node-problems" role="list">
      {[...new Set(errors)].map((e) => (
        <li key={e}>{e}</li>
      ))}
    </ul>
  );
}

function useInvalid(id: string): boolean {
  const { store } = useEditorContext();
  return useEditor(store, (s) => s.problems.some((p) => p.id === id));
}

/** A small icon button of a card (a plain button: a canvas may hold hundreds of cards). */
function IconButton({ label, icon, onClick, danger, className }: { label: string; icon: ReactNode; onClick: () => void; danger?: boolean; className?: string }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      className={cls('nodrag', 'zevu-node-button', danger && 'zevu-node-button-danger', className)}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {icon}
    </button>
  );
}

/** Below this zoom the cards are drawn without their forms: kind and name only. */
const DETAIL_ZOOM = 0.4;
const useFar = () => useStore((s) => s.transform[2] < DETAIL_ZOOM);

/** The common card of every task kind: the steps' task card (name, the kind's form, its settings on the back, its problems) framed with the handles. */
function TaskNodeView({ id, data, type, selected, parentId }: NodeProps<StepNode>) {
  const { t, store, readOnly } = useEditorContext();
  const epoch = useEditor(store, (s) => s.restoreEpoch);
  const errors = useEditor(store, (s) => s.problems.find((p) => p.id === id)?.errors);
  const kind = (type ?? data.type) as NodeKind;
  const far = useFar();
  if (far) {
    return (
      <div className={cls('zevu-node', 'zevu-task', 'zevu-node-far', selected && 'zevu-node-selected', !!errors?.length && 'zevu-node-invalid')} data-node={id} data-kind={kind}>
        <div className="zevu-node-header">
          <span className="zevu-node-icon" aria-hidden="true">{KIND_ICONS[kind]}</span>
          <span className="zevu-node-kind">{data.name}</span>
        </div>
        <StepHandles step={data} connectable={!readOnly} />
      </div>
    );
  }
  return (
    <div className={cls('zevu-node', 'zevu-task', selected && 'zevu-node-selected', !!errors?.length && 'zevu-node-invalid')} data-node={id} data-kind={kind}>
      <div className="zevu-node-header">
        <span className="zevu-node-icon" aria-hidden="true">{KIND_ICONS[kind]}</span>
        <span className="zevu-node-kind">{t(`kinds.${kind}`)}</span>
      </div>
      <Fragment key={epoch}>
        {renderTaskBody({
          kind,
          record: data,
          // the store drops the edges of a time-out or error handling switched off
          onChange: (step) => store.setStep(id, step),
          readOnly,
          errors,
          onDelete: () => store.change((g) => deleteNodes(g, [id])),
          onDetach: parentId ? () => store.change((g) => detach(g, id)) : undefined,
        })}
      </Fragment>
      <StepHandles step={data} connectable={!readOnly} />
    </div>
  );
}

/** A sub-process: a named frame holding steps; resizable while selected, never smaller than its content. */
function GroupNodeView({ id, data, selected }: NodeProps<StepNode>) {
  const { t, store, readOnly, openGroupSettings } = useEditorContext();
  const invalid = useInvalid(id);
  const target = useEditor(store, (s) => s.dropTarget === id);
  const hasChildren = useEditor(store, (s) => s.graph.nodes.some((n) => n.parentId === id));
  const minWidth = useEditor(store, (s) => minGroupSize(s.graph, id).width);
  const minHeight = useEditor(store, (s) => minGroupSize(s.graph, id).height);
  const [name, setName] = useState(data.name ?? '');
  useEffect(() => setName(data.name ?? ''), [data.name]);
  return (
    <div className={cls('zevu-group', selected && 'zevu-node-selected', target && 'zevu-group-target', invalid && 'zevu-node-invalid')} data-node={id} data-kind="SUB_PROCESS">
      <NodeResizer isVisible={!!selected && !readOnly} minWidth={minWidth} minHeight={minHeight} onResizeStart={() => store.record()} lineClassName="zevu-group-resize" />
      <div className="zevu-node-header zevu-group-header">
        <span className="zevu-node-icon" aria-hidden="true">{KIND_ICONS.SUB_PROCESS}</span>
        <Input
          id={`node-${id}-name`}
          className="nodrag zevu-group-name"
          aria-label={t('groupName')}
          variant="borderless"
          maxLength={20}
          value={name}
          disabled={readOnly}
          onChange={(e) => setName(e.target.value)}
          onPressEnter={(e) => e.currentTarget.blur()}
          onBlur={() => {
            const next = name.trim() ? name : defaultName('SUB_PROCESS');
            setName(next);
            if (next !== data.name) store.setStep(id, { ...data, name: next });
          }}
        />
        <span className="zevu-node-actions">
          <IconButton label={t('groupSettings')} icon={<SettingOutlined />} onClick={() => openGroupSettings(id)} className="zevu-group-settings" />
          {hasChildren && !readOnly ? <IconButton label={t('ungroup')} icon={<UngroupOutlined />} onClick={() => store.change((g) => ungroup(g, id))} className="zevu-group-ungroup" /> : null}
          {!readOnly ? <IconButton label={t('deleteNode')} icon={<DeleteOutlined />} danger onClick={() => store.change((g) => deleteNodes(g, [id]))} className="zevu-node-delete" /> : null}
        </span>
      </div>
      <Problems id={id} />
      <StepHandles step={data} connectable={!readOnly} />
    </div>
  );
}

/** A gateway: its kind's sign, which opens the choice of the three kinds, and its name below. */
function GatewayNodeView({ id, data, type, selected }: NodeProps<StepNode>) {
  const { t, store, readOnly } = useEditorContext();
  const kind = (type ?? data.type) as NodeKind;
  const invalid = useInvalid(id);
  return (
    <div className={cls('zevu-gateway', selected && 'zevu-node-selected', invalid && 'zevu-node-invalid')} data-node={id} data-kind={kind}>
      <Dropdown
        trigger={['click']}
        disabled={readOnly}
        rootClassName="zevu-gateway-menu"
        menu={{
          selectable: true,
          selectedKeys: [kind],
          items: GATEWAY_KINDS.map((k) => ({ key: k, icon: KIND_ICONS[k], label: t(`kinds.${k}`) })),
          onClick: ({ key }) => {
            const next = GATEWAY_KINDS.find((k) => k === key);
            if (next && next !== kind) store.change((g) => switchGateway(g, id, next));
          },
        }}
      >
        <button type="button" className="nodrag zevu-gateway-sign" aria-label={`${t('switchGateway')}: ${t(`kinds.${kind}`)}`}>
          <span className="zevu-gateway-diamond" aria-hidden="true" />
          <span className="zevu-gateway-icon" aria-hidden="true">{KIND_ICONS[kind]}</span>
        </button>
      </Dropdown>
      <div className="zevu-gateway-name">{data.name}</div>
      {selected && !readOnly ? (
        <span className="zevu-gateway-delete">
          <IconButton label={t('deleteNode')} icon={<DeleteOutlined />} danger onClick={() => store.change((g) => deleteNodes(g, [id]))} className="zevu-node-delete" />
        </span>
      ) : null}
      {invalid ? <WarningFilled className="zevu-gateway-warning" aria-label={t('invalidNode')} /> : null}
      <Handle type="target" position={Position.Left} className="zevu-handle zevu-handle-target" isConnectable={!readOnly} title={t('handles.target')} />
      <Handle
        type="source"
        id={kind === 'PARALLEL_GATEWAY' ? 'DEFAULT' : 'GATEWAY'}
        position={Position.Right}
        className="zevu-handle zevu-handle-DEFAULT"
        isConnectable={!readOnly}
        title={t('handles.default')}
        data-handle={kind === 'PARALLEL_GATEWAY' ? 'DEFAULT' : 'GATEWAY'}
      />
    </div>
  );
}

/**
 * A card is drawn again only when what it shows changes: not when the canvas
 * measures it or moves it (a drag changes the place of every dragged card).
 */
const sameCard = (a: NodeProps<StepNode>, b: NodeProps<StepNode>) =>
  a.id === b.id && a.data === b.data && a.type === b.type && a.selected === b.selected && a.parentId === b.parentId && a.isConnectable === b.isConnectable;

const TaskNode = memo(TaskNodeView, sameCard);
const GroupNode = memo(GroupNodeView, sameCard);
const GatewayNode = memo(GatewayNodeView, sameCard);

export const NODE_TYPES: NodeTypes = {
  SEND_MESSAGE: TaskNode,
  READ_MESSAGE: TaskNode,
  READ_ALL_MESSAGES: TaskNode,
  SEND_SQL: TaskNode,
  TIMER: TaskNode,
  SCRIPT: TaskNode,
  REST: TaskNode,
  SUB_SCENARIO: TaskNode,
  SUB_PROCESS: GroupNode,
  INCLUSIVE_GATEWAY: GatewayNode,
  EXCLUSIVE_GATEWAY: GatewayNode,
  PARALLEL_GATEWAY: GatewayNode,
};
