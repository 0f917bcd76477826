// What the dialogs of an area's workspace (the API client's, the scenarios')
// share: the one dialog open at a time, which takes the focus and gives it
// back to what opened it; the busy mark of a submit; the dialog of a single
// name; the users' choice of a share drawer; the file drop of an import.
import { InboxOutlined } from '@ant-design/icons';
import { Form, Input, Modal, Select, Upload, type UploadFile, type UploadProps } from 'antd';
import { useCallback, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { focusBack } from './focus';
import { FieldRow } from './form';

/**
 * The open dialog of an area. `fallback` finds what takes the focus when the
 * dialog's opener has gone from the page (a deleted row's menu, say).
 */
export function dialogStore<Spec>(fallback: () => HTMLElement | null) {
  let current: { spec: Spec; opener: HTMLElement | null } | null = null;
  const listeners = new Set<() => void>();
  const dialogs = {
    open(spec: Spec, opener?: HTMLElement | null) {
      current = { spec, opener: opener ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null) };
      for (const l of listeners) l();
    },
    close() {
      const was = current;
      current = null;
      for (const l of listeners) l();
      if (was) requestAnimationFrame(() => focusBack(was.opener, fallback));
    },
    /** what opened the dialog now open: a dialog opening the next one hands it on */
    opener(): HTMLElement | null {
      return current?.opener ?? null;
    },
  };
  const subscribe = (cb: () => void) => {
    listeners.add(cb);
    return () => {
      listeners.delete(cb);
    };
  };
  function useOpenDialog() {
    return useSyncExternalStore(subscribe, () => current);
  }
  return { dialogs, useOpenDialog };
}

/**
 * A submit's busy mark: `run` marks it while the call lasts and gives back the
 * call's answer, or hands a failure to `fail` and gives back undefined.
 */
export function useSubmit(fail: (e: unknown) => void) {
  const [busy, setBusy] = useState(false);
  // `run` stays the same function across renders (callers keep it in their
  // own callbacks) and calls the latest `fail`.
  const failing = useRef(fail);
  failing.current = fail;
  const run = useCallback(async <T,>(call: () => Promise<T>): Promise<T | undefined> => {
    setBusy(true);
    try {
      return await call();
    } catch (e) {
      failing.current(e);
      return undefined;
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, run };
}

export interface NameModalProps {
  id: string;
  title: ReactNode;
  className: string;
  width?: number;
  label: ReactNode;
  okText: string;
  cancelText: string;
  value: string;
  onChange: (name: string) => void;
  /** the name's problem, shown once the field was left or submitted */
  problem?: string | null;
  /** the confirm button is off, and Enter does nothing */
  disabled: boolean;
  busy: boolean;
  onSubmit: () => void;
  onCancel: () => void;
}

/** A dialog of one required name: Enter submits, the problem shows once the field was touched. */
export function NameModal({ id, title, className, width, label, okText, cancelText, value, onChange, problem, disabled, busy, onSubmit, onCancel }: NameModalProps) {
  const [touched, setTouched] = useState(false);
  const submit = () => {
    setTouched(true);
    if (!disabled) onSubmit();
  };
  return (
    <Modal
      open
      width={width}
      title={title}
      className={className}
      onCancel={onCancel}
      okText={okText}
      cancelText={cancelText}
      okButtonProps={{ disabled, loading: busy }}
      onOk={submit}
      destroyOnHidden
    >
      <Form layout="vertical" onFinish={submit}>
        <FieldRow id={id} label={label} required help={touched ? (problem ?? undefined) : undefined}>
          <Input id={id} autoFocus value={value} onChange={(e) => onChange(e.target.value)} onBlur={() => setTouched(true)} onPressEnter={submit} />
        </FieldRow>
      </Form>
    </Modal>
  );
}

/** The users a share drawer gives to: several, searched by login. */
export function UsersSelect({ id, loading, value, options, onChange }: { id: string; loading: boolean; value: number[]; options: { value: number; label: string }[]; onChange: (ids: number[]) => void }) {
  return (
    <Select
      id={id}
      mode="multiple"
      allowClear
      showSearch
      optionFilterProp="label"
      loading={loading}
      value={value}
      options={options}
      onChange={(v: number[]) => onChange(v)}
    />
  );
}

export interface FileDropProps extends Pick<UploadProps, 'accept' | 'beforeUpload' | 'showUploadList'> {
  id: string;
  fileList: UploadFile[];
  /** the line under the inbox picture */
  text: string;
  onRemove: () => void;
  /** the inbox picture is left out of what a screen reader reads */
  iconHidden?: boolean;
}

/** An import's file: one, dropped or chosen; the caller reads it in `beforeUpload`. */
export function FileDrop({ id, accept, fileList, beforeUpload, onRemove, showUploadList, text, iconHidden }: FileDropProps) {
  return (
    <Upload.Dragger
      id={id}
      accept={accept}
      maxCount={1}
      fileList={fileList}
      beforeUpload={beforeUpload}
      onRemove={() => {
        onRemove();
        return true;
      }}
      {...(showUploadList !== undefined ? { showUploadList } : {})}
    >
      <p className="ant-upload-drag-icon">{iconHidden ? <InboxOutlined aria-hidden /> : <InboxOutlined />}</p>
      <p>{text}</p>
    </Upload.Dragger>
  );
}
