import { describe, expect, it } from 'vitest';
import { keyProblems, keyRequest, listNames, roleProblems, roleRequest, userProblems, userRequest, watcherForm, watcherProblems, type UserForm } from './etcd';

const user = (change: Partial<UserForm> = {}): UserForm => ({ userName: 'alice', noPassword: false, password: '', repeatPassword: '', roles: [], ...change });

describe('etcd users', () => {
  it.each<[string, UserForm, boolean, object]>([
    ['a new user needs both passwords', user(), false, { password: 'required', repeatPassword: 'required' }],
    ['they must be alike', user({ password: 'a1', repeatPassword: 'a2' }), false, { repeatPassword: 'mismatch' }],
    ['alike passwords pass', user({ password: 'a1', repeatPassword: 'a1' }), false, {}],
    ['"no password" needs none', user({ noPassword: true }), false, {}],
    ['an edit keeps the password when both stay empty', user(), true, {}],
    ['an edit with a new password still checks the repeat', user({ password: 'n' }), true, { repeatPassword: 'required' }],
    ['a name is required', user({ userName: ' ', noPassword: true }), false, { userName: 'required' }],
  ])('%s', (_name, form, editing, problems) => {
    expect(userProblems(form, editing)).toEqual(problems);
  });

  it.each<[string, UserForm, object]>([
    ['no password sends no password fields', user({ noPassword: true, password: 'left', repeatPassword: 'left', roles: ['r1'] }), { userName: 'alice', noPassword: true, roles: ['r1'] }],
    ['a password is sent once, never the repeat', user({ password: 'pw', repeatPassword: 'pw' }), { userName: 'alice', password: 'pw', roles: [] }],
    ['an edit keeping its password sends none', user({ roles: ['a', 'b'] }), { userName: 'alice', roles: ['a', 'b'] }],
  ])('%s', (_name, form, body) => {
    expect(userRequest(form)).toEqual(body);
  });
});

describe('etcd keys, watchers and roles', () => {
  it.each([
    [{ key: 'k', value: 'v', ttl: '' }, {}, { key: 'k', value: 'v' }],
    [{ key: ' /a/b ', value: 'v', ttl: '60' }, {}, { key: '/a/b', value: 'v', ttl: 60 }],
    [{ key: 'k', value: 'v', ttl: '0' }, {}, { key: 'k', value: 'v' }],
    [{ key: '', value: '', ttl: '1.5' }, { key: 'required', value: 'required', ttl: 'number' }, null],
  ])('key %j', (form, problems, body) => {
    expect(keyProblems(form)).toEqual(problems);
    if (body) expect(keyRequest(form)).toEqual(body);
  });

  it('starts a new watcher with one action and needs at least one', () => {
    const f = watcherForm();
    expect(f.actions).toEqual([{ action: 'PUT', event: 'NOTIFICATION_CENTER' }]);
    expect(watcherProblems({ ...f, name: 'w', key: 'k' })).toEqual({});
    expect(watcherProblems({ ...f, name: '', key: '', actions: [] })).toEqual({ name: 'required', key: 'required', actions: 'noActions' });
  });

  it('checks access rows and sends them as typed', () => {
    const f = { name: 'reader', access: [{ key: '/app/', permission: 'READ' as const, prefix: true }, { key: '', permission: 'WRITE' as const, prefix: false }] };
    expect(roleProblems(f)).toEqual({ name: undefined, rows: [1] });
    expect(roleRequest({ ...f, access: f.access.slice(0, 1) })).toEqual({ name: 'reader', access: [{ key: '/app/', permission: 'READ', prefix: true }] });
  });

  it('lists the selected names in order', () => {
    expect(listNames(['b', 'a'])).toBe('b, a');
  });
});
