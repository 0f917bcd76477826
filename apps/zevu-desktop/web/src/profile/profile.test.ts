import { describe, expect, it } from 'vitest';
import {
  admit, avatarProblem, emailValid, fullName, initials, menuKeys, MiB, pastedName, pasteRoom, phoneValid, profileBody, profileForm, startCrop, whoseProfile,
} from './rules';

const f = (name: string, mb: number) => ({ name, size: Math.round(mb * MiB) });
const files = (n: number, mb = 1) => Array.from({ length: n }, (_, i) => f(`a${i}.png`, mb));

describe('feedback attachments', () => {
  it.each([
    ['an image of 8 MiB', [], [f('shot.PNG', 8)], ['shot.PNG'], []],
    ['an image above 8 MiB', [], [f('shot.jpg', 8.01)], [], [['shot.jpg', 'size']]],
    ['a video of 49 MiB', [], [f('clip.WebM', 49)], ['clip.WebM'], []],
    ['a video above 49 MiB', [], [f('clip.mp4', 49.5)], [], [['clip.mp4', 'size']]],
    ['another kind of file', [], [f('notes.txt', 0.1), f('photo.gif', 0.1), f('png', 0.1)], [], [['notes.txt', 'type'], ['photo.gif', 'type'], ['png', 'type']]],
    ['an eleventh file', files(10), [f('eleven.jpeg', 1)], [], [['eleven.jpeg', 'count']]],
    ['two beside eight of ten', files(8), [f('x.png', 1), f('y.png', 1), f('z.png', 1)], ['x.png', 'y.png'], [['z.png', 'count']]],
    ['a file past 200 MiB in all', files(4, 48).map((x, i) => ({ ...x, name: `v${i}.avi` })), [f('more.avi', 9), f('small.png', 1)], ['small.png'], [['more.avi', 'total']]],
    ['files up to exactly 200 MiB', files(4, 48).map((x, i) => ({ ...x, name: `v${i}.avi` })), [f('last.avi', 8)], ['last.avi'], []],
  ])('%s', (_, attached, incoming, accepted, refused) => {
    const r = admit(attached, incoming);
    expect(r.accepted.map((x) => x.name)).toEqual(accepted);
    expect(r.refused.map((x) => [x.file.name, x.reason])).toEqual(refused);
  });

  it('three pasted images beside eight files: two fit', () => {
    expect(pasteRoom(8)).toBe(2);
    expect(pasteRoom(10)).toBe(0);
    expect(pasteRoom(12)).toBe(0);
    expect(pastedName(() => 0.123456789)).toBe('image-123456789.png');
    expect(pastedName()).toMatch(/^image-\d+\.png$/);
  });
});

describe('profile form', () => {
  it.each([
    ['', true],
    ['8(912)345-67-89', true],
    ['8(912)345-67-8', false],
    ['8(912)345-67-8_', false],
    ['89123456789', false],
    ['a(912)345-67-89', false],
  ])('phone %j is valid: %s', (v, ok) => {
    expect(phoneValid(v)).toBe(ok);
  });

  it.each([
    ['', true],
    ['ann@example.com', true],
    [' ann@example.com ', true],
    ['ann@example', false],
    ['ann example@x.y', false],
    ['@x.y', false],
  ])('e-mail %j is valid: %s', (v, ok) => {
    expect(emailValid(v)).toBe(ok);
  });

  it('the body keeps what the form does not show and trims what it does', () => {
    const stored = {
      login: 'user', name: 'A', avatar: { smallImageLink: '/s', largeImageLink: '/l' },
      contacts: { personalMail: 'a@b.c', others: { telegram: '@old', matrix: '@m:x' } }, skills: ['Go'],
    };
    const v = { ...profileForm(stored), name: ' Ann ', telegram: ' @ann ', skills: ['Go', ' Kafka ', ' '], number: '8(912)345-67-89' };
    expect(profileBody(v, stored)).toEqual({
      login: 'user', name: 'Ann', surname: '', role: '', description: '', address: '', skills: ['Go', 'Kafka'],
      contacts: { personalMail: 'a@b.c', corpMail: '', number: '8(912)345-67-89', others: { telegram: '@ann', matrix: '@m:x' } },
      avatar: { smallImageLink: '/s', largeImageLink: '/l' },
    });
    expect(profileBody({ ...v, telegram: '' }, stored).contacts?.others).toEqual({ matrix: '@m:x' });
  });

  it.each([
    [{ name: 'Ann', surname: 'Lee' }, 'Ann Lee'],
    [{ name: 'Ann' }, 'Ann'],
    [{ surname: 'Lee' }, 'Lee'],
    [{}, '-'],
    [undefined, '-'],
  ])('the name of %j reads %j', (p, want) => {
    expect(fullName(p)).toBe(want);
  });

  it.each([
    ['ivan.petrov', 'IP'],
    ['user', 'US'],
    ['a', 'A'],
    ['', '?'],
    [undefined, '?'],
  ])('the initials of %j are %j', (login, want) => {
    expect(initials(login)).toBe(want);
  });
});

describe('whose profile', () => {
  const users = [{ id: 3, login: 'admin' }, { id: 7, login: 'user' }];
  it.each([
    [undefined, { id: 7, own: true }],
    ['7', { id: 7, own: true }],
    ['3', { id: 3, own: false }],
    // A route id that is not a number shows the user's own profile.
    ['abc', { id: 7, own: true }],
    ['12x', { id: 7, own: true }],
  ])('/ui/profile/%s', (route, want) => {
    const who = whoseProfile(route, users, 'user');
    expect({ id: who.id, own: who.own }).toEqual(want);
  });
  it('before the users are read there is no id', () => {
    expect(whoseProfile(undefined, undefined, 'user').id).toBeUndefined();
  });
  it('with no listed user of the signed-in id, the caller the backend names is the current user', () => {
    const listed = [{ id: 1, login: 'zevu-user' }, { id: 2, login: 'bob' }];
    expect(whoseProfile(undefined, listed, 'user', { id: 1, login: 'zevu-user' })).toMatchObject({ id: 1, own: true });
    expect(whoseProfile('2', listed, 'user', { id: 1, login: 'zevu-user' })).toMatchObject({ id: 2, own: false });
  });
});

describe('profile picture', () => {
  it.each([
    [{ name: 'me.png', size: 6 * 1000 * 1000, type: 'image/png' }, { kind: 'size', maxSize: 5, currentSize: '5.72' }],
    [{ name: 'me.png', size: 5 * MiB, type: 'image/png' }, null],
    [{ name: 'me.bmp', size: 1000, type: 'image/bmp' }, { kind: 'type', allowedFormats: 'image/jpeg, image/png, image/gif, image/webp' }],
    [{ name: 'me.jfif', size: 1000, type: 'image/jpeg' }, { kind: 'extension', allowedExtensions: 'jpg, jpeg, png, gif, webp' }],
    [{ name: 'ME.WEBP', size: 1000, type: 'image/webp' }, null],
  ])('%j', (file, want) => {
    expect(avatarProblem(file)).toEqual(want);
  });
  it('the crop starts as a centred 200 px square, or the picture’s shorter side', () => {
    expect(startCrop(600, 400)).toEqual({ x: 200, y: 100, width: 200, height: 200 });
    expect(startCrop(120, 300)).toEqual({ x: 0, y: 90, width: 120, height: 120 });
  });
});

describe('user menu', () => {
  it('inside the shell: "Логи", no "Профиль" and no "Выйти"', () => {
    expect(menuKeys({ profiles: false, insideShell: true, externalSignIn: true })).toEqual([
      'toggleTheme', 'toggleLanguage', 'notifications', 'recentActionsLabel', 'globalParamsLabel', 'feedbackLabel', 'restartOnboarding', 'openLogsFolder',
    ]);
  });
  it('in a browser: "Профиль" first, "Выйти" last with the external sign-in, no "Логи"', () => {
    const keys = menuKeys({ profiles: true, insideShell: false, externalSignIn: true });
    expect(keys[0]).toBe('goToProfile');
    expect(keys.at(-1)).toBe('logout');
    expect(keys).not.toContain('openLogsFolder');
    expect(menuKeys({ profiles: true, insideShell: false, externalSignIn: false })).not.toContain('logout');
  });
});
