// "/ui/profile" and "/ui/profile/:userId": the picture (or initials), name,
// role and address beside the contact information; on the own profile
// "Изменить профиль", on another user's "Поделиться шаблоном" (where
// profiles are shown).
import { EditOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Avatar, Button, Descriptions, Spin, Tag } from 'antd';
import { lazy, Suspense, useRef, useState } from 'react';
import { useParams } from 'react-router';
import { backendImage } from '../api/address';
import { getAllUsers, getProfile, getProfileByUserId } from '../api/gen/operations';
import { useAuth } from '../shared/auth';
import { isFlagOn } from '../shared/flags';
import { PageTitle } from '../shared/PageTitle';
import { keys } from '../live/queryKeys';
import { useTexts } from '../i18n';
import { profileKeys } from './keys';
import { freshImage, fullName, initials, whoseProfile } from './rules';
import { profileTexts } from './texts';
import './profile.css';

const EditProfile = lazy(() => import('./EditProfile'));
const AvatarDialog = lazy(() => import('./AvatarDialog'));
const ShareTemplates = lazy(() => import('./ShareTemplates'));

/**
 * Whether the backend stores profile pictures. It does not yet (every upload
 * answers 500), so the picture's edit button stays hidden until it does.
 */
export const PICTURE_UPLOAD = false;

export default function ProfilePage() {
  const t = useTexts(profileTexts);
  const { userId } = useParams();
  const auth = useAuth();
  const profiles = isFlagOn('userInfo.profile');
  const users = useQuery({ queryKey: profileKeys.users(), queryFn: () => getAllUsers(), staleTime: 60_000 });
  const caller = useQuery({ queryKey: keys.profile, queryFn: () => getProfile(), meta: { frame: true }, throwOnError: false });
  const who = whoseProfile(userId, users.data, auth.userId, caller.data);
  const profile = useQuery({
    queryKey: profileKeys.profile(who.id ?? -1),
    queryFn: () => getProfileByUserId({ id: who.id! }),
    enabled: who.id !== undefined,
    retry: false,
    meta: { silent: true },
  });
  const [open, setOpen] = useState<'edit' | 'avatar' | 'share' | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const openWith = (what: 'edit' | 'avatar' | 'share') => (e: { currentTarget: HTMLElement }) => {
    opener.current = e.currentTarget;
    setOpen(what);
  };
  // A failed read shows the page with empty fields.
  const p = profile.isSuccess ? profile.data : undefined;
  const login = p?.login ?? users.data?.find((u) => u.id === who.id)?.login;
  const picture = freshImage(p?.avatar?.largeImageLink, profile.dataUpdatedAt);
  const value = (v: string | undefined) => (v && v.trim() ? v : t('page.none'));
  const loading = users.isPending || caller.isPending || (who.id !== undefined && profile.isPending);
  return (
    <div className="zevu-profile-page" data-screen="profile">
      <PageTitle>
        <h2 className="zevu-page-title">{t('title')}</h2>
      </PageTitle>
      {loading ? (
        <Spin />
      ) : (
        <div className="zevu-profile-blocks">
          <section className="zevu-profile-card zevu-profile-avatar-block" aria-label={fullName(p)}>
            <div className="zevu-profile-picture">
              <Avatar size={160} {...backendImage(picture)} alt={login ? t('page.picture', { login }) : undefined} className="zevu-profile-initials">
                {initials(login)}
              </Avatar>
              {who.own && PICTURE_UPLOAD ? (
                <Button shape="circle" icon={<EditOutlined />} aria-label={t('page.editAvatar')} className="zevu-profile-picture-edit" onClick={openWith('avatar')} />
              ) : null}
            </div>
            <h3 className="zevu-profile-name">{fullName(p)}</h3>
            {login ? <div className="zevu-profile-login">{login}</div> : null}
            {p?.role ? <div className="zevu-profile-role">{p.role}</div> : null}
            {p?.address ? <div className="zevu-profile-address">{p.address}</div> : null}
            {who.own ? (
              <Button type="primary" onClick={openWith('edit')} className="zevu-profile-edit">
                {t('page.edit')}
              </Button>
            ) : profiles && login ? (
              <Button onClick={openWith('share')} className="zevu-profile-share">
                {t('page.share')}
              </Button>
            ) : null}
          </section>
          <section className="zevu-profile-card zevu-profile-description">
            <h3>{t('page.contacts')}</h3>
            <Descriptions
              column={1}
              colon={false}
              labelStyle={{ width: 200 }}
              items={[
                { key: 'email', label: t('page.email'), children: value(p?.contacts?.personalMail) },
                { key: 'corp', label: t('page.corpEmail'), children: value(p?.contacts?.corpMail) },
                { key: 'telegram', label: t('page.telegram'), children: value(p?.contacts?.others?.telegram) },
                { key: 'phone', label: t('page.phone'), children: value(p?.contacts?.number) },
                { key: 'address', label: t('page.address'), children: value(p?.address) },
                { key: 'role', label: t('page.role'), children: value(p?.role) },
                { key: 'description', label: t('page.description'), children: <span className="zevu-profile-text">{value(p?.description)}</span> },
                {
                  key: 'skills',
                  label: t('page.skills'),
                  children: p?.skills?.length ? p.skills.map((s) => <Tag key={s}>{s}</Tag>) : t('page.none'),
                },
              ]}
            />
          </section>
        </div>
      )}
      <Suspense fallback={null}>
        {open === 'edit' && who.id !== undefined ? (
          <EditProfile userId={who.me?.id ?? who.id} profile={p} onClose={() => setOpen(null)} returnFocus={opener.current} />
        ) : null}
        {open === 'avatar' ? <AvatarDialog onClose={() => setOpen(null)} returnFocus={opener.current} /> : null}
        {open === 'share' && login ? <ShareTemplates login={login} onClose={() => setOpen(null)} returnFocus={opener.current} /> : null}
      </Suspense>
    </div>
  );
}
