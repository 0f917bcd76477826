// The profile area's rules that do not depend on a page: the user menu's
// entries, the feedback attachments' limits and the pasted images, the phone
// and e-mail checks, the picture file's checks, the initials, and whose
// profile a page shows.
import type { Model } from '../api/models';

export const MiB = 1024 * 1024;

// ---- the user menu ------------------------------------------------------

export type MenuKey =
  | 'goToProfile' | 'toggleTheme' | 'toggleLanguage' | 'notifications' | 'recentActionsLabel' | 'globalParamsLabel'
  | 'feedbackLabel' | 'restartOnboarding' | 'openLogsFolder' | 'logout';

/** The menu's entries in their order, as the place it runs in allows them. */
export function menuKeys(where: { profiles: boolean; insideShell: boolean; externalSignIn: boolean }): MenuKey[] {
  return [
    ...(where.profiles ? (['goToProfile'] as const) : []),
    'toggleTheme', 'toggleLanguage', 'notifications', 'recentActionsLabel', 'globalParamsLabel', 'feedbackLabel', 'restartOnboarding',
    ...(where.insideShell ? (['openLogsFolder'] as const) : []),
    ...(where.externalSignIn && !where.insideShell ? (['logout'] as const) : []),
  ];
}

// ---- feedback -------------------------------------------------------------

export const RATES = ['VARY_POOR', 'POOR', 'FAIR', 'GOOD', 'EXCELLENT'] as const;
export type Rate = (typeof RATES)[number];
export const DEFAULT_RATE: Rate = 'FAIR';
/** The picture colour of each rating, in display order. */
export const RATE_COLOURS: Record<Rate, string> = {
  VARY_POOR: '#e5484d',
  POOR: '#f76b15',
  FAIR: '#f5c518',
  GOOD: '#9ad94b',
  EXCELLENT: '#30a46c',
};

export const COMMENT_MAX = 500;
export const MAX_FILES = 10;
export const IMAGE_LIMIT = 8 * MiB;
export const VIDEO_LIMIT = 49 * MiB;
export const TOTAL_LIMIT = 200 * MiB;

const IMAGES = ['.jpeg', '.jpg', '.png'];
const VIDEOS = ['.mp4', '.avi', '.webm'];

export function attachmentKind(name: string): 'image' | 'video' | null {
  const lower = name.toLowerCase();
  if (IMAGES.some((e) => lower.endsWith(e))) return 'image';
  if (VIDEOS.some((e) => lower.endsWith(e))) return 'video';
  return null;
}

export type Refusal = 'type' | 'size' | 'count' | 'total';

export interface Admitted<F> {
  accepted: F[];
  refused: { file: F; reason: Refusal }[];
}

/**
 * Which of the incoming files join the attached ones, in their order: a
 * file of another kind or above its kind's limit is refused; so is one
 * beyond the tenth, and one that would take all files past 200 MiB.
 */
export function admit<F extends { name: string; size: number }>(attached: readonly F[], incoming: readonly F[]): Admitted<F> {
  const out: Admitted<F> = { accepted: [], refused: [] };
  let count = attached.length;
  let total = attached.reduce((s, f) => s + f.size, 0);
  for (const file of incoming) {
    const kind = attachmentKind(file.name);
    if (!kind) out.refused.push({ file, reason: 'type' });
    else if (file.size > (kind === 'image' ? IMAGE_LIMIT : VIDEO_LIMIT)) out.refused.push({ file, reason: 'size' });
    else if (count >= MAX_FILES) out.refused.push({ file, reason: 'count' });
    else if (total + file.size > TOTAL_LIMIT) out.refused.push({ file, reason: 'total' });
    else {
      out.accepted.push(file);
      count += 1;
      total += file.size;
    }
  }
  return out;
}

/** How many pasted images fit beside the attached files. */
export const pasteRoom = (attached: number) => Math.max(0, MAX_FILES - attached);

/** The name of a pasted image: "image-", a random number, ".png". */
export const pastedName = (random: () => number = Math.random) => `image-${Math.floor(random() * 1e9)}.png`;

// ---- the profile form -----------------------------------------------------

export const PHONE_MASK = '0(000)000-00-00';

/** A phone number is either empty or the whole mask filled in. */
export const phoneValid = (v: string | undefined) => !v || /^\d\(\d{3}\)\d{3}-\d{2}-\d{2}$/.test(v);

/** An e-mail address is either empty or one name, "@" and a domain with a dot. */
export const emailValid = (v: string | undefined) => !v || /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(v.trim());

export const SKILLS = ['Java', 'Go', 'Python', 'TypeScript', 'Kafka', 'PostgreSQL', 'Kubernetes'] as const;

export type Profile = Model<'ProfileDto'>;

export interface ProfileForm {
  name: string;
  surname: string;
  personalMail: string;
  corpMail: string;
  telegram: string;
  number: string;
  address: string;
  role: string;
  description: string;
  skills: string[];
}

export function profileForm(p: Profile | undefined): ProfileForm {
  return {
    name: p?.name ?? '',
    surname: p?.surname ?? '',
    personalMail: p?.contacts?.personalMail ?? '',
    corpMail: p?.contacts?.corpMail ?? '',
    telegram: p?.contacts?.others?.telegram ?? '',
    number: p?.contacts?.number ?? '',
    address: p?.address ?? '',
    role: p?.role ?? '',
    description: p?.description ?? '',
    skills: [...(p?.skills ?? [])],
  };
}

/** The body of UpdateProfileByUserId: the form over the stored profile (its other contacts and its picture kept). */
export function profileBody(v: ProfileForm, stored: Profile | undefined): Profile {
  const others = { ...(stored?.contacts?.others ?? {}) };
  if (v.telegram.trim()) others.telegram = v.telegram.trim();
  else delete others.telegram;
  return {
    ...(stored?.login !== undefined ? { login: stored.login } : {}),
    name: v.name.trim(),
    surname: v.surname.trim(),
    role: v.role.trim(),
    description: v.description.trim(),
    address: v.address.trim(),
    skills: v.skills.map((s) => s.trim()).filter(Boolean),
    contacts: { personalMail: v.personalMail.trim(), corpMail: v.corpMail.trim(), number: v.number, others },
    ...(stored?.avatar ? { avatar: stored.avatar } : {}),
  };
}

/** "name surname" (each part empty when absent), or "-" when both are absent. */
export function fullName(p: Pick<Profile, 'name' | 'surname'> | undefined): string {
  const name = p?.name?.trim() ?? '';
  const surname = p?.surname?.trim() ?? '';
  return name || surname ? `${name} ${surname}`.trim() : '-';
}

/** Up to two capitals from the login's parts ("ivan.petrov" → "IP", "admin" → "AD"). */
export function initials(login: string | undefined): string {
  const parts = (login ?? '').split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  if (!parts.length) return '?';
  if (parts.length === 1) return parts[0].slice(0, 2).toUpperCase();
  return (parts[0][0] + parts[1][0]).toUpperCase();
}

/**
 * Whose profile a page shows: the route's user id when it is a number, else
 * the current user's; and whether that is the user's own. The current user
 * is the listed user whose login is the signed-in user's id, else the one
 * the backend names as the caller (its default user's login is not that id).
 */
export function whoseProfile(
  routeId: string | undefined,
  users: readonly Model<'ShortUserDto'>[] | undefined,
  signedIn: string,
  caller?: Pick<Model<'ShortProfileDto'>, 'id' | 'login'>,
) {
  const me = users?.find((u) => u.login === signedIn) ?? (caller?.id !== undefined ? { id: caller.id, login: caller.login } : undefined);
  const asked = routeId !== undefined && /^\d+$/.test(routeId) ? Number(routeId) : undefined;
  const id = asked ?? me?.id;
  const own = routeId === undefined || asked === undefined || asked === me?.id;
  return { id, own, me };
}

// ---- the picture ----------------------------------------------------------

export const AVATAR_MAX = 5 * MiB;
export const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp'] as const;
export const AVATAR_EXTENSIONS = ['jpg', 'jpeg', 'png', 'gif', 'webp'] as const;
export const AVATAR_LARGE = 250;
export const AVATAR_SMALL = 50;
export const CROP_START = 200;

export type AvatarProblem =
  | { kind: 'size'; maxSize: number; currentSize: string }
  | { kind: 'type'; allowedFormats: string }
  | { kind: 'extension'; allowedExtensions: string };

/** Why a chosen picture file cannot be used, or null: its size, then its type, then its extension. */
export function avatarProblem(file: { name: string; size: number; type: string }): AvatarProblem | null {
  if (file.size > AVATAR_MAX) return { kind: 'size', maxSize: AVATAR_MAX / MiB, currentSize: (file.size / MiB).toFixed(2) };
  if (!(AVATAR_TYPES as readonly string[]).includes(file.type)) return { kind: 'type', allowedFormats: AVATAR_TYPES.join(', ') };
  const ext = file.name.includes('.') ? file.name.slice(file.name.lastIndexOf('.') + 1).toLowerCase() : '';
  if (!(AVATAR_EXTENSIONS as readonly string[]).includes(ext)) return { kind: 'extension', allowedExtensions: AVATAR_EXTENSIONS.join(', ') };
  return null;
}

/** The centred square crop a picture starts with: 200 px wide (or the picture's shorter side). */
export function startCrop(width: number, height: number): { x: number; y: number; width: number; height: number } {
  const side = Math.min(CROP_START, width, height);
  return { x: Math.round((width - side) / 2), y: Math.round((height - side) / 2), width: side, height: side };
}

/** A picture's address with a time mark, so a new upload shows at once. */
export const freshImage = (link: string | undefined, now: number) => (link ? `${link}${link.includes('?') ? '&' : '?'}${now}` : undefined);
