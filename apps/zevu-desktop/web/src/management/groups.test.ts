import { describe, expect, it } from 'vitest';
import {
  allBrokersSelected, applyFilter, brokerNamesCell, brokerTreeNodes, clearFilter, filterIsSet, groupBody, groupFormValues, groupsQuery,
  selectedBrokerIds, toBrokerIds, toUsers, userLoginsCell, userOptions, type BrokerTree,
} from './groups';
import { managementTabs } from './tabs';

const tree: BrokerTree = {
  brokerTypes: [
    { type: 'KAFKA', brokers: [{ id: 1, name: 'k1' }, { id: 2, name: 'k2' }, { id: 9, name: '  ' }] },
    { type: 'REDIS', brokers: [{ id: 3, name: 'r1' }, { name: 'no id' }] },
  ],
};

describe('group form conversion', () => {
  it.each([
    [[1, '2', { id: 3, login: 'c' }, { value: 4, label: 'd' }, { value: '5' }], [{ id: 1 }, { id: 2 }, { id: 3, login: 'c' }, { id: 4, login: 'd' }, { id: 5 }]],
    [[{ id: 1, login: 'first' }, { id: 1, login: 'second' }, 1], [{ id: 1, login: 'first' }]],
    [['x', null, { login: 'no id' }, { value: 'NaN' }, Infinity, ''], []],
  ])('users %j become %j', (entries, out) => {
    expect(toUsers(entries as unknown[])).toEqual(out);
  });
  it.each([
    [[1, '2', { value: 3 }, { value: '4' }], [1, 2, 3, 4]],
    [[2, '2', { value: 2 }, 1], [2, 1]],
    [['x', NaN, Infinity, { value: 'y' }], []],
  ])('brokers %j become %j', (entries, out) => {
    expect(toBrokerIds(entries as unknown[])).toEqual(out);
  });
  it.each([
    [{ name: '  Ops  ', users: [1], brokers: [] }, { name: 'Ops', users: [{ id: 1 }], brokers: [] }],
    [{ name: 'Dev', users: [{ id: 2, login: '  bob ' }], brokers: ['7'] }, { name: 'Dev', users: [{ id: 2, login: 'bob' }], brokers: [7] }],
  ])('the body of %j is %j, whether adding or editing', (values, body) => {
    expect(groupBody(values)).toEqual(body);
  });
  it('an edit starts from the row: distinct numeric user ids, the broker ids', () => {
    expect(groupFormValues({ id: 5, name: 'G', users: [{ id: 2 }, { id: 2 }, { login: 'x' }, { id: 3 }], brokers: [4, 1] })).toEqual({
      name: 'G', users: [2, 3], brokers: [4, 1],
    });
    expect(groupFormValues()).toEqual({ name: '', users: [], brokers: [] });
  });
});

describe('groups filter in the address', () => {
  it.each([
    ['', {}],
    ['search=ops&users=1,2&brokers=3', { search: 'ops', users: [1, 2], brokers: [3] }],
    ['users=&brokers=5', { brokers: [5] }],
  ])('%s reads as %j', (qs, out) => {
    expect(groupsQuery(new URLSearchParams(qs))).toEqual(out);
  });
  it.each([
    ['page=3&search=a', [1, 2], [3, 0, -1], 'page=1&search=a&users=1%2C2&brokers=3'],
    ['users=1&brokers=2', [], [], 'page=1'],
  ])('applying on %s with users %j and brokers %j', (qs, users, brokers, out) => {
    const next = applyFilter(new URLSearchParams(qs), users, brokers);
    expect(Object.fromEntries(next)).toEqual(Object.fromEntries(new URLSearchParams(out)));
  });
  it('clearing removes search, users and brokers and goes to page 1', () => {
    expect(clearFilter(new URLSearchParams('search=a&users=1&brokers=2&page=4&x=y')).toString()).toBe('page=1&x=y');
    expect(filterIsSet(new URLSearchParams('page=1'))).toBe(false);
    expect(filterIsSet(new URLSearchParams('users=1'))).toBe(true);
  });
});

describe('broker tree', () => {
  const nodes = brokerTreeNodes(tree);
  it('has one parent per type with the named, numbered brokers', () => {
    expect(nodes.map((n) => [n.value, n.children!.map((c) => c.title)])).toEqual([['group:KAFKA', ['k1', 'k2']], ['group:REDIS', ['r1']]]);
  });
  it.each([
    [['group:KAFKA'], [1, 2]],
    [['group:KAFKA', '3', '1'], [1, 2, 3]],
    [['3', '42', 'x', '9'], [3]],
    [['group:NOPE'], []],
  ])('keys %j stand for brokers %j', (keys, ids) => {
    expect(selectedBrokerIds(keys, nodes)).toEqual(ids);
  });
  it('knows when every broker is selected', () => {
    expect(allBrokersSelected([1, 2, 3], nodes)).toBe(true);
    expect(allBrokersSelected([1, 2], nodes)).toBe(false);
    expect(allBrokersSelected([], [])).toBe(false);
  });
});

describe('groups table cells', () => {
  it.each([
    [[3, 1, 99], 'r1, k1'],
    [[99], ''],
    [undefined, ''],
  ])('brokers %j show as %j', (ids, text) => {
    expect(brokerNamesCell(ids, tree)).toBe(text);
  });
  it('users show their trimmed logins', () => {
    expect(userLoginsCell([{ login: ' a ' }, { login: '' }, {}, { login: 'b' }])).toBe('a, b');
    expect(userLoginsCell(undefined)).toBe('');
  });
  it('the users selector offers users with an id and a login', () => {
    expect(userOptions([{ id: 1, login: ' ann ' }, { id: 2, login: '  ' }, { login: 'x' }])).toEqual([{ value: 1, label: 'ann' }]);
  });
});

describe('management tabs', () => {
  it('shows "Группы" only with its flag', () => {
    expect(managementTabs(() => false).map((t) => t.route)).toEqual(['brokers-list', 'all-users-actions']);
    expect(managementTabs(() => true).map((t) => [t.key, t.guide])).toEqual([
      ['brokers', 'management-brokers-tab'], ['usersActionsHistory', 'management-actions-tab'], ['groups', 'management-groups-tab'],
    ]);
  });
});
