// The release-notes dialogs, "Что нового?" and "Последние версии": each
// entry's version, its date written out and its description rendered from
// Markdown (no HTML; links open in a new window without the referrer; a
// picture that does not load is hidden).
import { Button, Modal } from 'antd';
import { useState, type ComponentProps } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { useLang, useTexts } from '../i18n';
import { latestNotes, noteDate, type ReleaseNote } from './releaseNotes';
import { onboardingTexts } from './texts';
import './onboarding.css';

function Picture(props: ComponentProps<'img'>) {
  const [broken, setBroken] = useState(false);
  if (broken) return null;
  return <img {...props} alt={props.alt ?? ''} onError={() => setBroken(true)} />;
}

// The dialog's own headings stand above an entry's: its headings go two levels down.
const components: Components = {
  h1: ({ node: _node, ...props }) => <h4 {...props} />,
  h2: ({ node: _node, ...props }) => <h4 {...props} />,
  h3: ({ node: _node, ...props }) => <h5 {...props} />,
  h4: ({ node: _node, ...props }) => <h6 {...props} />,
  a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer" />,
  img: ({ node: _node, ...props }) => <Picture {...props} />,
};

export function NoteEntry({ note }: { note: ReleaseNote }) {
  const t = useTexts(onboardingTexts);
  const lang = useLang();
  const date = noteDate(note.date, lang);
  return (
    <article className="zevu-notes-entry" data-version={note.version}>
      <div className="zevu-notes-head">
        <h3>{t('notes.version', { version: note.version })}</h3>
        {date ? <span className="zevu-notes-date">{date}</span> : null}
      </div>
      <div className="zevu-notes-body">
        <Markdown remarkPlugins={[remarkGfm]} skipHtml components={components}>
          {note.description}
        </Markdown>
      </div>
    </article>
  );
}

export default function NotesDialog({ kind, notes, onClose }: { kind: 'whatsNew' | 'latest'; notes: ReleaseNote[]; onClose: () => void }) {
  const t = useTexts(onboardingTexts);
  const shown = kind === 'latest' ? latestNotes(notes) : notes;
  const title = kind === 'latest' ? t('notes.latest') : t('notes.whatsNew');
  return (
    <Modal
      open
      title={title}
      onCancel={onClose}
      width={720}
      className={`zevu-notes zevu-notes-${kind}`}
      footer={<Button onClick={onClose}>{t('notes.close')}</Button>}
    >
      {/* It scrolls: the keyboard reaches it too. */}
      <div className="zevu-notes-list" data-screen={`notes-${kind}`} tabIndex={0} role="region" aria-label={title}>
        {shown.length ? shown.map((n) => <NoteEntry key={`${n.version}-${n.date}`} note={n} />) : <p>{t('notes.empty')}</p>}
      </div>
    </Modal>
  );
}
