// Pieces the step forms share: the help button of a drawer's title, the
// link-styled button that opens a drawer with the current text under it, the
// text drawer itself (the code editor and "Сохранить"), and a table of rows
// that can be added and removed.
import { DeleteOutlined, PlusOutlined, QuestionCircleOutlined } from '@ant-design/icons';
import { Button, Checkbox, Drawer, Input, Popover, Space, Typography } from 'antd';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { CodeEditor } from '../../editor';
import { useTexts } from '../../i18n';
import { useFocusReturn } from '../../shared/focus';
import { stepsTexts } from './texts';

export const DRAWER_WIDTH = 760;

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
  useFocusReturn(open);
  return (
    <Drawer
      open={open}
      onClose={onClose}
      width={DRAWER_WIDTH}
      destroyOnHidden
      rootClassName={`zevu-step-drawer ${className ?? ''}`}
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
      <CodeEditor
        value={text}
        onChange={setText}
        language={language}
        height={400}
        resizable
        minHeight={400}
        maxHeight={500}
        readOnly={readOnly}
        showBeautifyButton={beautify}
        ariaLabel={editorLabel}
      />
    </Drawer>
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
