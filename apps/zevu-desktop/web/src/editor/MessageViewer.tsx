// One part of a message (key, value or headers) in a row's detail view: a
// read-only editor in the chosen format ("Формат": JSON, XML, TEXT), a copy
// button, and for a value over 1 MiB only "Copy value". The text is never
// put into the page as markup.
import { CopyOutlined } from '@ant-design/icons';
import { Alert, Button, Select, Space, Tooltip } from 'antd';
import { useEffect, useId, useState, type ReactNode } from 'react';
import { CodeEditor } from './CodeEditor';
import { copyText } from '../shared/clipboard';
import { useTexts } from '../i18n';
import { editorLanguage, formatted, guessFormat, tooLargeToDraw, VIEW_FORMATS, type ViewFormat } from './messageFormat';
import { editorTexts } from './texts';

export interface MessageViewerProps {
  text: string | null | undefined;
  /** offer the format selector (the value and the headers); otherwise the format is guessed */
  withFormat?: boolean;
  /** the editor's accessible name */
  label: string;
  /** show the label above the editor too (parts shown side by side, not in tabs) */
  showLabel?: boolean;
  /** more buttons beside the copy button ("+ Добавить как шаблон") */
  extra?: ReactNode;
  height?: number;
}

export function MessageViewer({ text, withFormat, label, showLabel, extra, height = 260 }: MessageViewerProps) {
  const t = useTexts(editorTexts);
  const value = text ?? '';
  const [format, setFormat] = useState<ViewFormat>(() => guessFormat(value));
  const [shown, setShown] = useState<string | null>(null);
  const large = tooLargeToDraw(value);
  const selectId = useId();

  useEffect(() => {
    let live = true;
    if (large) return;
    setShown(null);
    void formatted(value, format).then((s) => live && setShown(s));
    return () => {
      live = false;
    };
  }, [value, format, large]);

  if (large) {
    return (
      <div className="zevu-mt-viewer zevu-mt-viewer-large">
        <Alert type="info" showIcon message={t('message.tooLarge')} />
        <Button icon={<CopyOutlined />} onClick={() => void copyText(value, t('message.copied'))}>
          {t('message.copyValue')}
        </Button>
      </div>
    );
  }
  return (
    <div className="zevu-mt-viewer" data-format={format}>
      {showLabel ? <strong className="zevu-mt-viewer-title">{label}</strong> : null}
      <Space className="zevu-mt-viewer-tools" wrap>
        {withFormat ? (
          <span className="zevu-mt-viewer-format">
            <label htmlFor={selectId}>{t('message.format')}</label>
            <Select<ViewFormat>
              id={selectId}
              size="small"
              value={format}
              onChange={setFormat}
              options={VIEW_FORMATS.map((f) => ({ value: f, label: f }))}
              style={{ width: 100 }}
              popupClassName="zevu-mt-format-list"
            />
          </span>
        ) : null}
        <Tooltip title={t('message.copy')}>
          <Button size="small" icon={<CopyOutlined />} aria-label={t('message.copy')} onClick={() => void copyText(value, t('message.copied'))} />
        </Tooltip>
        {extra}
      </Space>
      {shown === null ? (
        <div className="zevu-code-editor zevu-code-editor-loading" style={{ height }} aria-busy="true" />
      ) : (
        <CodeEditor value={shown} language={editorLanguage(format)} readOnly height={height} showBeautifyButton={false} ariaLabel={label} />
      )}
    </div>
  );
}
