// Questions and answers: two halves, the illustration and the results from
// the 28th on at the left, the title, the mode switch, the search field and
// the first 27 results at the right.
import {
  CheckOutlined, CloseCircleOutlined, DeleteOutlined, DownOutlined, EditOutlined, InfoCircleOutlined, MoreOutlined, PlusOutlined,
  StarOutlined, UserOutlined,
} from '@ant-design/icons';
import { Collapse, Empty, Input, Switch } from 'antd';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useAuth } from '../shared/auth';
import { PageTitle } from '../shared/PageTitle';
import { useLang, useTexts } from '../i18n';
import { faqFor, halves, marks, pieces, searchFaq, unfolded, type FaqResult, type Lang } from './faq';
import { FAQ_ENTRIES, type FaqIcon, type FaqStep } from './faqEntries';
import { FaqBanner } from './pictures';
import { helpTexts } from './texts';
import './help.css';

const ICONS: Record<FaqIcon, ReactNode> = {
  plus: <PlusOutlined />,
  bin: <DeleteOutlined />,
  star: <StarOutlined />,
  pencil: <EditOutlined />,
  dots: <MoreOutlined />,
  tick: <CheckOutlined />,
  clear: <CloseCircleOutlined />,
  down: <DownOutlined />,
  info: <InfoCircleOutlined />,
  user: <UserOutlined />,
};

function Marked({ text, term }: { text: string; term: string }) {
  return (
    <>
      {marks(text, term).map((p, i) => (p.mark ? <mark key={i} className="zevu-faq-mark">{p.text}</mark> : <span key={i}>{p.text}</span>))}
    </>
  );
}

function Line({ line, term }: { line: string; term: string }) {
  return (
    <>
      {pieces(line).map((p, i) => {
        if (p.kind === 'icon') return <span key={i} className="zevu-faq-icon" data-icon={p.icon}>{ICONS[p.icon]}</span>;
        if (p.kind === 'button') return <span key={i} className="zevu-faq-button"><Marked text={p.text} term={term} /></span>;
        return <Marked key={i} text={p.text} term={term} />;
      })}
    </>
  );
}

function Steps({ steps, prefix, term }: { steps: FaqStep[]; prefix: string; term: string }) {
  return (
    <ol className="zevu-faq-steps">
      {steps.map((s, i) => {
        const n = `${prefix}${i + 1}.`;
        return (
          <li key={n}>
            <span className="zevu-faq-number">{n}</span> <Line line={typeof s === 'string' ? s : s.text} term={term} />
            {typeof s !== 'string' && <Steps steps={s.steps} prefix={n} term={term} />}
          </li>
        );
      })}
    </ol>
  );
}

function Panels({ results, open, onOpen, term, byTitle }: {
  results: FaqResult[];
  open: string[];
  onOpen: (keys: string[]) => void;
  term: string;
  byTitle: boolean;
}) {
  const auth = useAuth();
  const shown = results.filter((r) => !r.permRoles || auth.hasRole(r.permRoles));
  if (!shown.length) return null;
  return (
    <Collapse
      activeKey={open}
      onChange={(k) => onOpen(Array.isArray(k) ? k : [k])}
      items={shown.map((r) => ({
        key: r.key,
        label: <span data-faq-id={r.id}><Marked text={r.part.question} term={term} /></span>,
        children: <Steps steps={r.part.steps} prefix="" term={byTitle ? '' : term} />,
      }))}
    />
  );
}

export default function Faq() {
  const t = useTexts(helpTexts);
  const lang: Lang = useLang() === 'en' ? 'en' : 'ru';
  const [typed, setTyped] = useState('');
  const [searchTerm, setSearchTerm] = useState('');
  const [byTitle, setByTitle] = useState(false);
  const [openItems, setOpenItems] = useState<string[]>([]);

  // The field's value reaches the page 400 ms after the last keystroke.
  useEffect(() => {
    const id = setTimeout(() => setSearchTerm(typed.toLowerCase()), 400);
    return () => clearTimeout(id);
  }, [typed]);

  const all = useMemo(() => faqFor(FAQ_ENTRIES, lang), [lang]);
  const results = useMemo(() => searchFaq(all, searchTerm, byTitle), [all, searchTerm, byTitle]);

  // Searching questions and answers unfolds the entries whose answer holds
  // the term (and folds the rest); searching questions only leaves the folds.
  useEffect(() => {
    if (!byTitle) setOpenItems(unfolded(results, searchTerm));
  }, [results, searchTerm, byTitle]);

  const switchMode = (on: boolean) => {
    setByTitle(on);
    if (on) setOpenItems([]);
  };

  const [right, left] = halves(results);
  const term = searchTerm.trim();
  return (
    <div className="zevu-screen zevu-faq" data-screen="faq">
      <PageTitle>
        <h2 className="zevu-page-title">{t('faq')}</h2>
      </PageTitle>
      <div className="zevu-faq-half">
        <FaqBanner />
        <Panels results={left} open={openItems} onOpen={setOpenItems} term={term} byTitle={byTitle} />
      </div>
      <div className="zevu-faq-half">
        <h1 className="zevu-faq-title">FAQ</h1>
        <div className="zevu-faq-mode">
          <span id="zevu-faq-both">{t('faqPage.both')}</span>
          <Switch checked={byTitle} onChange={switchMode} aria-label={t('faqPage.modeSwitch')} />
          <span id="zevu-faq-title-only">{t('faqPage.titleOnly')}</span>
        </div>
        <Input.Search
          allowClear
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          placeholder={byTitle ? t('faqPage.searchTitles') : t('faqPage.searchAll')}
          aria-label={byTitle ? t('faqPage.searchTitles') : t('faqPage.searchAll')}
          className="zevu-faq-search"
        />
        {results.length === 0 ? (
          <Empty description={t('faqPage.nothing')} />
        ) : (
          <Panels results={right} open={openItems} onOpen={setOpenItems} term={term} byTitle={byTitle} />
        )}
      </div>
    </div>
  );
}
