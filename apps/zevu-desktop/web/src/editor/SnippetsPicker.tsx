// The searchable list of snippets ("Сниппеты"), grouped as configured.
import { editorTexts } from './texts';
import { useTexts } from '../i18n';
import { Input, List, Modal, Typography } from 'antd';
import { useMemo, useState } from 'react';
import type { Snippet, SnippetsConfig } from './types';

export function SnippetsPicker({ config, open, onPick, onClose }: { config: SnippetsConfig; open: boolean; onPick: (s: Snippet) => void; onClose: () => void }) {
  const te = useTexts(editorTexts);
  const [q, setQ] = useState('');
  const groups = useMemo(() => {
    const needle = q.trim().toLowerCase();
    return config.groups
      .map((g) => ({ ...g, snippets: g.snippets.filter((s) => !needle || s.label.toLowerCase().includes(needle) || s.id.toLowerCase().includes(needle)) }))
      .filter((g) => g.snippets.length > 0);
  }, [config.groups, q]);
  const title = config.buttonText ?? te('snippets');
  return (
    <Modal open={open} title={title} footer={null} onCancel={onClose} destroyOnHidden afterOpenChange={(o) => !o && setQ('')}>
      <Input
        autoFocus
        aria-label={config.placeholder ?? te('chooseSnippet')}
        placeholder={config.placeholder ?? te('chooseSnippet')}
        value={q}
        onChange={(e) => setQ(e.target.value)}
        onPressEnter={(e) => {
          e.preventDefault();
          const first = groups[0]?.snippets[0];
          if (first) onPick(first);
        }}
      />
      {groups.length === 0 ? (
        <Typography.Paragraph type="secondary" style={{ marginTop: 12 }}>{config.notFoundText ?? te('nothingFound')}</Typography.Paragraph>
      ) : (
        groups.map((g) => (
          <List
            key={g.label}
            size="small"
            header={<b>{g.label}</b>}
            dataSource={g.snippets}
            renderItem={(s) => (
              <List.Item>
                <button type="button" className="zevu-snippet" onClick={() => onPick(s)}>
                  {s.label}
                </button>
              </List.Item>
            )}
          />
        ))
      )}
    </Modal>
  );
}
