// Pieces the step forms share: the help button of a drawer's title, the
// link-styled button that opens a drawer with the current text under it, the
// step's drawer and the state it edits, the text drawer itself (the code
// editor and "Сохранить") and its link, the broker choice with the family's
// destination, a stored item's name with its "internal" mark, and a table of
// rows that can be added and removed.
import { DeleteOutlined, PlusOutlined, QuestionCircleOutlined } from '@ant-design/icons';
import { Button, Checkbox, Drawer, Input, Popover, Space, Tag, Tooltip, Typography } from 'antd';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { CodeEditor } from '../../editor';
import { useTexts } from '../../i18n';
import { useFocusReturn } from '../../shared/focus';
import { FieldRow } from '../../shared/form';
import { Destinations } from './Destinations';
import { LocalSelect } from './PagedSelect';
import type { Family, QueueSelector } from './properties';
import { stepsTexts } from './texts';

export const DRAWER_WIDTH = 760;

/** The code editor of a step's drawer: 400 px, resizable to 500. */
export const DRAWER_EDITOR = { height: 400, resizable: true, minHeight: 400, maxHeight: 500 } as const;

/** A step's drawer: gone when closed, the focus given back to what opened it. */
export function StepDrawer({ open, onClose, width = DRAWER_WIDTH, className, title, footer, children }: { open: boolean; onClose: () => void; width?: number; className: string; title: ReactNode; footer: ReactNode; children: ReactNode }) {
  useFocusReturn(open);
  return (
    <Drawer open={open} onClose={onClose} width={width} destroyOnHidden rootClassName={`zevu-step-drawer ${className}`} title={title} footer={footer}>
      {children}
    </Drawer>
  );
}

/**
 * What a drawer edits, read from the step each time it opens (`read`), and
 * whether it was changed since; `onOpened` sets the rest of the drawer back.
 */
export function useDrawerState<S>(open: boolean, read: () => S, onOpened?: () => void) {
  const opened = useMemo(read, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  const [state, setState] = useState(opened);
  useEffect(() => {
    setState(opened);
    onOpened?.();
  }, [opened]); // eslint-disable-line react-hooks/exhaustive-deps
  const changed = JSON.stringify(state) !== JSON.stringify(opened);
  return { opened, state, setState, changed };
}

/** A stored request's or template's name in a choice, marked when it is a scenario's own. */
export function InternalName({ name, internal }: { name: string | undefined; internal: boolean | undefined }) {
  const t = useTexts(stepsTexts);
  return (
    <span className="zevu-step-template-option">
      {name}
      {internal ? (
        <Tooltip title={t('common.internalHint')}>
          <Tag className="zevu-step-internal" bordered={false}>
            {t('common.internal')}
          </Tag>
        </Tooltip>
      ) : null}
    </span>
  );
}

/**
 * The broker of a step that reads, among `brokers`, and under it the
 * family's destination once the broker and its family are known. A stored
 * broker that is gone stays shown, unavailable.
 */
export function BrokerDestination({
  uid, brokers, loading, selector, family, unavailable, disabled, onBroker, onDestination,
}: {
  uid: string;
  brokers: readonly string[];
  loading: boolean;
  selector: QueueSelector;
  family: Family | null;
  unavailable: boolean;
  disabled: boolean;
  onBroker: (name: string) => void;
  onDestination: (patch: Partial<QueueSelector>) => void;
}) {
  const t = useTexts(stepsTexts);
  const stored = selector.brokerName;
  return (
    <>
      <FieldRow id={`${uid}-broker`} label={t('select.broker')} className="zevu-step-field" data-field="brokerName">
        <LocalSelect<string>
          id={`${uid}-broker`}
          label={t('select.broker')}
          value={stored}
          choices={brokers.map((b) => ({ value: b, label: b, text: b }))}
          loading={loading}
          storedDisabled={unavailable}
          disabled={disabled}
          onChange={onBroker}
        />
      </FieldRow>
      {family && stored && selector.brokerType ? (
        <Destinations uid={uid} type={selector.brokerType} family={family} selector={selector} disabled={disabled} onChange={onDestination} />
      ) : null}
    </>
  );
}

export function HelpButton({ title, content }: { title: string; content: ReactNode }) {
  const t = useTexts(stepsTexts);
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  return (
    <span
      onKeyDown={(e) => {
        // Escape closes the help, not the drawer it sits in.
        if (e.key !== 'Escape' || !open) return;
        e.stopPropagation();
        setOpen(false);
        button.current?.focus({ preventScroll: true });
      }}
    >
      <Popover open={open} onOpenChange={setOpen} trigger="click" title={title} content={<div className="zevu-step-help">{content}</div>} placement="bottomLeft">
        <Button ref={button} type="text" size="small" icon={<QuestionCircleOutlined />} aria-label={`${t('common.help')}: ${title}`} aria-expanded={open} />
      </Popover>
    </span>
  );
}

/** Help paragraphs with a code example between them. */
export function Help({ parts }: { parts: (string | { code: string })[] }) {
  return (
    <>
      {parts.map((p, i) =>
        typeof p === 'string' ? (
          <Typography.Paragraph key={i}>{p}</Typography.Paragraph>
        ) : (
          <pre key={i} className="zevu-step-help-code">
            {p.code}
          </pre>
        ),
      )}
    </>
  );
}

/** A drawer's opener: a link-styled button with the current text shown under it. */
export function DrawerLink({ label, text, disabled, onOpen, className }: { label: string; text?: string | null; disabled?: boolean; onOpen: () => void; className?: string }) {
  return (
    <div className={`zevu-step-link ${className ?? ''}`}>
      <Button type="link" size="small" className="zevu-step-link-button nodrag" disabled={disabled} onClick={onOpen}>
        {label}
      </Button>
      {text ? <pre className="zevu-step-link-text">{text}</pre> : null}
    </div>
  );
}

export function DrawerTitle({ title, help }: { title: ReactNode; help?: { title: string; content: ReactNode } }) {
  return (
    <Space size={4} align="center">
      <span>{title}</span>
      {help ? <HelpButton title={help.title} content={help.content} /> : null}
    </Space>
  );
}

export interface TextDrawerProps {
  open: boolean;
  title: string;
  help?: ReactNode;
  language: 'plaintext' | 'json' | 'sql' | 'javascript';
  value: string | null | undefined;
  readOnly: boolean;
  beautify?: boolean;
  editorLabel: string;
  onSave: (text: string) => void;
  onClose: () => void;
  className?: string;
}

/** A long text edited in a drawer: the code editor (400 px, resizable to 500) and "Сохранить". */
export function TextDrawer({ open, title, help, language, value, readOnly, beautify = true, editorLabel, onSave, onClose, className }: TextDrawerProps) {
  const t = useTexts(stepsTexts);
  const [text, setText] = useState(value ?? '');
  useEffect(() => {
    if (open) setText(value ?? '');
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <StepDrawer
      open={open}
      onClose={onClose}
      className={className ?? ''}
      title={<DrawerTitle title={title} help={help ? { title, content: help } : undefined} />}
      footer={
        <Space>
          <Button onClick={onClose}>{readOnly ? t('common.close') : t('common.cancel')}</Button>
          {!readOnly ? (
            <Button
              type="primary"
              onClick={() => {
                onSave(text);
                onClose();
              }}
            >
              {t('common.save')}
            </Button>
          ) : null}
        </Space>
      }
    >
      <CodeEditor value={text} onChange={setText} language={language} {...DRAWER_EDITOR} readOnly={readOnly} showBeautifyButton={beautify} ariaLabel={editorLabel} />
    </StepDrawer>
  );
}

/** A text of the step: its link, with the text under it, and the drawer the link opens (titled as the link). */
export function TextDrawerLink({ label, disabled, onOpen, ...drawer }: Omit<TextDrawerProps, 'title'> & { label: string; disabled?: boolean; onOpen: () => void }) {
  return (
    <>
      <DrawerLink label={label} text={drawer.value} disabled={disabled} onOpen={onOpen} />
      <TextDrawer {...drawer} title={label} />
    </>
  );
}

export interface RowColumn<R> {
  key: keyof R & string;
  title: string;
  kind: 'check' | 'text';
  readOnly?: boolean;
}

/** Rows of a few fields each, editable, with "add row" and a remove button per row. */
export function EditRows<R extends Record<string, unknown>>({
  id, label, rows, columns, onChange, empty, readOnly, problems, addLabel,
}: {
  id: string;
  /** the table's accessible name */
  label: string;
  rows: readonly R[];
  columns: readonly RowColumn<R>[];
  onChange?: (rows: R[]) => void;
  empty?: () => R;
  readOnly?: boolean;
  /** a problem shown under a cell, by row and column */
  problems?: (index: number, key: string) => string | undefined;
  addLabel?: string;
}) {
  const t = useTexts(stepsTexts);
  const put = (i: number, key: string, v: unknown) => onChange?.(rows.map((r, j) => (j === i ? { ...r, [key]: v } : r)));
  const grid = `${columns.map((c) => (c.kind === 'check' ? '40px' : 'minmax(120px, 1fr)')).join(' ')}${onChange && !readOnly ? ' 36px' : ''}`;
  return (
    <div className="zevu-step-rows" data-rows={id}>
      <div role="table" aria-label={label} className="zevu-step-rows-table">
      <div className="zevu-step-rows-head" role="row" style={{ gridTemplateColumns: grid }}>
        {columns.map((c) => (
          <span key={c.key} role="columnheader">
            {c.kind === 'check' ? <span className="zevu-sr-only">{c.title}</span> : c.title}
          </span>
        ))}
        {onChange && !readOnly ? <span role="columnheader"><span className="zevu-sr-only">{t('common.removeRow')}</span></span> : null}
      </div>
      {rows.map((r, i) => (
        <div key={i} className="zevu-step-rows-row" role="row" data-row={i} style={{ gridTemplateColumns: grid }}>
          {columns.map((c) => {
            const label = `${c.title} ${i + 1}`;
            const problem = problems?.(i, c.key);
            return (
              <span key={c.key} role="cell" className="zevu-step-rows-cell">
                {c.kind === 'check' ? (
                  <Checkbox aria-label={label} checked={r[c.key] === true} disabled={readOnly || c.readOnly || !onChange} onChange={(e) => put(i, c.key, e.target.checked)} />
                ) : (
                  <Input
                    aria-label={label}
                    size="small"
                    value={String(r[c.key] ?? '')}
                    readOnly={readOnly || c.readOnly || !onChange}
                    status={problem ? 'error' : undefined}
                    onChange={(e) => put(i, c.key, e.target.value)}
                  />
                )}
                {problem ? <span className="zevu-step-rows-problem">{problem}</span> : null}
              </span>
            );
          })}
          {onChange && !readOnly ? (
            <span role="cell">
              <Button size="small" type="text" icon={<DeleteOutlined />} aria-label={`${t('common.removeRow')} ${i + 1}`} onClick={() => onChange(rows.filter((_, j) => j !== i))} />
            </span>
          ) : null}
        </div>
      ))}
      </div>
      {onChange && empty && !readOnly ? (
        <Button size="small" icon={<PlusOutlined />} onClick={() => onChange([...rows, empty()])} className="zevu-step-rows-add">
          {addLabel ?? t('common.addRow')}
        </Button>
      ) : null}
    </div>
  );
}
