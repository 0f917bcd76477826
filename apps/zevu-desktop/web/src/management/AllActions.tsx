// "/ui/management/all-users-actions": every user's actions (or those of the
// chosen users). The filter form starts hidden, and hiding it drops every
// filter but the search text, so a reload keeps only "q" and the page size.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { Button } from 'antd';
import { useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { getAllActions, getAllUsers } from '../api/gen/operations';
import { isFlagOn } from '../shared/flags';
import { PageTitle } from '../shared/PageTitle';
import { useTexts } from '../i18n';
import { useChangeAddress } from '../shared/addressNow';
import { actionQuery, arrivalAddress, hiddenFilterAddress, usersBody } from './actions';
import { ActionsFilter, ActionsTable } from './ActionsView';
import { managementKeys } from './keys';
import { managementTexts } from './texts';

export default function AllActions() {
  const t = useTexts(managementTexts);
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  // The address of the arrival, and the one cleaned of it (null when it is clean).
  const [arrival] = useState(() => ({ from: params.toString(), arrived: arrivalAddress(params, 'all') }));
  const { arrived } = arrival;
  const [cleaned, setCleaned] = useState(!arrived);
  const [showFilter, setShowFilter] = useState(false);
  const profiles = isFlagOn('userInfo.profile');
  // Cleaned once, made from the address as the router has it then.
  useEffect(() => {
    if (arrived) changeAddress((now) => arrivalAddress(now, 'all'), { replace: true });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  // The first address drawn after the arrival's is the cleaned one (or one made from it).
  useEffect(() => {
    if (!cleaned && params.toString() !== arrival.from) setCleaned(true);
  }, [cleaned, arrival, params]);
  const users = useQuery({ queryKey: managementKeys.users(), queryFn: () => getAllUsers(), staleTime: 60_000, meta: { silent: true } });
  // Until the address holds the cleaned filter, the list is read with the cleaned one.
  const shown = cleaned || !arrived ? params : arrived;
  const query = actionQuery(shown);
  const body = usersBody(shown, users.data);
  const needsUsers = shown.has('users');
  const list = useQuery({
    queryKey: managementKeys.allActions(query, body),
    queryFn: () => getAllActions({ ...query, body }),
    enabled: !needsUsers || users.isSuccess,
    placeholderData: keepPreviousData,
    // Every view of the history is read afresh: actions keep coming.
    staleTime: 0,
    refetchOnMount: 'always',
    meta: { silent: true },
  });
  const toggle = () => {
    if (showFilter) changeAddress(hiddenFilterAddress);
    setShowFilter((s) => !s);
  };
  return (
    <div className="zevu-actions-page" data-screen="management-all-users-actions">
      <PageTitle>
        <h2 className="zevu-page-title">{t('title')}</h2>
      </PageTitle>
      <div className="zevu-actions-toolbar">
        <Button type="link" onClick={toggle} aria-expanded={showFilter}>
          {t('actions.filter')}
        </Button>
      </div>
      {showFilter ? <ActionsFilter page="all" users={profiles ? (users.data ?? []) : undefined} /> : null}
      <ActionsTable
        rows={list.data?.actions ?? []}
        pageCount={list.data?.pageCount ?? 0}
        page={query.page}
        perPage={query.perPage}
        loading={list.isFetching && !list.data}
        error={list.error}
        onRetry={() => void list.refetch()}
        authors={profiles ? { users: users.data } : null}
        adminComments={profiles}
      />
    </div>
  );
}
