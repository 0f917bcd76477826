// "/ui/actions" ("Недавние действия"): the user's own actions, filtered by
// the form above the table; every filter lives in the page address.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { getActions } from '../api/gen/operations';
import { PageTitle } from '../shared/PageTitle';
import { useTexts } from '../i18n';
import { useFilledAddress } from '../shared/addressNow';
import { actionQuery, arrivalAddress } from './actions';
import { ActionsFilter, ActionsTable } from './ActionsView';
import { managementKeys } from './keys';
import { managementTexts } from './texts';

export default function RecentActions() {
  const t = useTexts(managementTexts);
  // Read at once with the address it is about to have.
  const params = useFilledAddress((p) => arrivalAddress(p, 'recent'));
  const query = actionQuery(params);
  const list = useQuery({
    queryKey: managementKeys.actions(query),
    queryFn: () => getActions(query),
    placeholderData: keepPreviousData,
    // Every view of the history is read afresh: actions keep coming.
    staleTime: 0,
    refetchOnMount: 'always',
    meta: { silent: true },
  });
  return (
    <div className="zevu-actions-page" data-screen="actions">
      <PageTitle>
        <h2 className="zevu-page-title">{t('actions.recentTitle')}</h2>
      </PageTitle>
      <ActionsFilter page="recent" />
      <ActionsTable
        rows={list.data?.actions ?? []}
        pageCount={list.data?.pageCount ?? 0}
        page={query.page}
        perPage={query.perPage}
        loading={list.isFetching && !list.data}
        error={list.error}
        onRetry={() => void list.refetch()}
        adminComments={false}
      />
    </div>
  );
}
