import { useTexts } from '../i18n';
import { sharedTexts } from './texts';
import { Button, Result } from 'antd';
import { useNavigate } from 'react-router';

function StatusPage({ status, title }: { status: '403' | '404'; title: string }) {
  const navigate = useNavigate();
  const t = useTexts(sharedTexts);
  return (
    <Result
      status={status}
      title={status}
      subTitle={title}
      className={`zevu-status-page zevu-status-${status}`}
      extra={<Button type="primary" onClick={() => navigate('/')}>{t('pages.toMain')}</Button>}
    />
  );
}

export function Page403() {
  const t = useTexts(sharedTexts);
  return <StatusPage status="403" title={t('pages.forbidden')} />;
}

export function PageAccessDenied() {
  const t = useTexts(sharedTexts);
  return <StatusPage status="403" title={t('pages.accessDenied')} />;
}

export function Page404() {
  const t = useTexts(sharedTexts);
  return <StatusPage status="404" title={t('pages.notFound')} />;
}

export default Page404;
