import { SearchOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Input, Skeleton, Tabs, Typography } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Trans } from 'react-i18next';
import { useNavigate } from 'react-router';
import { getAllTemplateHeaders, getBrokers, getFavorites } from '../api/gen/operations';
import { useTexts } from '../i18n';
import { keys } from '../live/queryKeys';
import { favoriteKeys } from '../shared/favorites/favorites';
import { useRoles } from '../shared/auth';
import { isFlagOn } from '../shared/flags';
import { useAreas } from './areaIndex';
import { listedFor, matchFavorites, matchTemplates, type SearchTab } from './search';
import { frameTexts } from './texts';

/** The header search: an icon that opens an input and a result panel; lists load only when opened. */
export function HeaderSearch() {
  const t = useTexts(frameTexts);
  const navigate = useNavigate();
  const areas = useAreas();
  const roles = useRoles();
  const mayTemplates = roles.can('canViewDashboardTemplates');
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [tab, setTab] = useState<SearchTab>('all');
  const [, setMessageSearch] = useState('');
  const box = useRef<HTMLDivElement>(null);
  const opener = useRef<HTMLButtonElement>(null);
  // Closed by the keyboard: the focus goes back to the search button.
  const [refocus, setRefocus] = useState(false);
  useEffect(() => {
    if (!open && refocus) {
      opener.current?.focus();
      setRefocus(false);
    }
  }, [open, refocus]);

  const brokers = useQuery({ queryKey: keys.brokers, queryFn: () => getBrokers(), enabled: open, meta: { frame: true }, throwOnError: false });
  const favorites = useQuery({ queryKey: favoriteKeys.list, queryFn: () => getFavorites(), enabled: open, meta: { frame: true }, throwOnError: false });
  const templates = useQuery({
    queryKey: keys.templateHeaders,
    queryFn: () => getAllTemplateHeaders(),
    enabled: open && mayTemplates,
    meta: { frame: true },
    throwOnError: false,
  });

  const close = () => {
    setText('');
    setMessageSearch('');
    setTab('all');
    setOpen(false);
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const matches = useMemo(() => {
    const b = brokers.data ?? [];
    return listedFor(
      tab,
      mayTemplates ? matchTemplates(templates.data ?? [], b, text) : [],
      matchFavorites(favorites.data ?? [], b, text),
    );
  }, [brokers.data, favorites.data, templates.data, text, tab, mayTemplates]);

  if (!open) return <Button ref={opener} type="text" icon={<SearchOutlined />} aria-label={t('header.search')} aria-expanded={false} onClick={() => setOpen(true)} data-guide-id="global-search" />;

  const waiting = !brokers.data && !favorites.data && (brokers.isPending || favorites.isPending);
  const nothing = matches.templates.length === 0 && matches.favorites.length === 0;
  const tabs = [
    { key: 'all', label: t('search.all') },
    ...(isFlagOn('userInfo.profile') ? [{ key: 'users', label: t('search.users') }] : []),
    ...(mayTemplates ? [{ key: 'templates', label: t('search.templates') }] : []),
    { key: 'favorites', label: t('search.favorites') },
  ];
  const choose = (to: string) => {
    close();
    navigate(to);
  };

  return (
    <div
      className="zevu-header-search"
      data-guide-id="global-search"
      ref={box}
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        close();
        setRefocus(true);
      }}
    >
      <Input
        autoFocus
        allowClear
        aria-label={t('header.search')}
        placeholder={t('header.search')}
        prefix={<SearchOutlined />}
        value={text}
        onChange={(e) => setText(e.target.value)}
        style={{ width: 280 }}
      />
      <div className="zevu-search-panel" role="region" aria-label={t('header.search')}>
        <Tabs size="small" activeKey={tab} onChange={(k) => setTab(k as SearchTab)} items={tabs} />
        {waiting ? (
          <Skeleton active title={false} paragraph={{ rows: 4 }} />
        ) : nothing ? (
          <div className="zevu-search-nothing">
            <Typography.Text strong>{t('search.nothingFound')}</Typography.Text>
            {text ? (
              <div>
                <Trans
                  i18nKey="search.inFavorites"
                  ns={frameTexts.ns}
                  values={{ searchName: text }}
                  components={{
                    1: (
                      <button
                        type="button"
                        className="zevu-link-button"
                        onClick={() => {
                          setMessageSearch(text);
                          setText('');
                          setTab('favorites');
                        }}
                      />
                    ),
                  }}
                />
              </div>
            ) : null}
          </div>
        ) : (
          <ul className="zevu-search-results">
            {matches.templates.map((m) => (
              <li key={`t${m.id}`}>
                <button type="button" className="zevu-search-result" onClick={() => choose(areas.brokerLink(m.queue?.brokerType, m.queue?.brokerName ?? ''))}>
                  {m.name} <Typography.Text type="secondary">{m.queue?.name}</Typography.Text>
                </button>
              </li>
            ))}
            {matches.favorites.map((f) => (
              <li key={`f${f.brokerName}/${f.type}/${f.resourcePath ?? ''}/${f.resourceName}`}>
                <button type="button" className="zevu-search-result" onClick={() => choose(areas.brokerLink(f.brokerType, f.brokerName ?? ''))}>
                  {f.resourceName} <Typography.Text type="secondary">{f.brokerName}</Typography.Text>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
