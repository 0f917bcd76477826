// Opening a shared message: stores the message the link names and sends the
// user on to its page, which opens it. The page draws nothing itself.
import { useEffect } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { useAreas } from '../frame/areaIndex';
import { SHARED_MESSAGE_ITEM, sharedRecord, sharedTarget } from './sharedMessage';

export default function SharedMessage() {
  const [query] = useSearchParams();
  const navigate = useNavigate();
  const areas = useAreas();
  useEffect(() => {
    const record = sharedRecord(query);
    localStorage.setItem(SHARED_MESSAGE_ITEM, JSON.stringify(record));
    const target = sharedTarget(record, areas.areas.flatMap((a) => (a.family ? [a.family] : [])));
    // Replacing the address: going back does not open the link again.
    if (target) navigate(target, { replace: true });
  }, [query, navigate, areas]);
  return <div className="zevu-screen" data-screen="shared-message" />;
}
