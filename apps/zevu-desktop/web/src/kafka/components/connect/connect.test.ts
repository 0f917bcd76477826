import { describe, expect, it } from 'vitest';
import { ACTION_OUTCOME, ACTION_STATE, awaitRead, canCreate, configFromText, connectorActions, formGroups, pluginsOf, readConfigText, sentConfig, settlingInterval, type ConfigDefinition } from './connect';

// The definitions as the backend answers them for a file source plugin: groups in the service's order.
const DEFINITIONS: ConfigDefinition[] = [
  {
    group: 'Common',
    fields: [
      { name: 'name', display_name: 'Connector name', required: true, documentation: 'Globally unique name.' },
      { name: 'connector.class', display_name: 'Connector class', required: true, documentation: 'Name or alias of the class.' },
      { name: 'tasks.max', display_name: 'Tasks max', required: false, default_value: '1', documentation: 'Maximum number of tasks.' },
    ],
  },
  { group: 'Error Handling', fields: [{ name: 'errors.retry.timeout', display_name: ' ', default_value: '0', documentation: '  ' }] },
  { group: 'Empty', fields: [{ name: 'name' }] },
  { fields: [{ name: 'topic', required: true }] },
];

describe('the form built from a plugin’s configuration definitions', () => {
  const groups = formGroups(DEFINITIONS);

  it('lists the groups in the reverse order of the answer, leaving out a group with nothing to fill', () => {
    expect(groups.map((g) => g.name)).toEqual(['', 'Error Handling', 'Common']);
  });

  it.each([
    // field, label, required, documentation, placeholder, read-only
    ['tasks.max', 'Tasks max', false, 'Maximum number of tasks.', '1', false],
    ['connector.class', 'Connector class', true, 'Name or alias of the class.', undefined, true],
    ['errors.retry.timeout', 'errors.retry.timeout', false, undefined, '0', false],
    ['topic', 'topic', true, undefined, undefined, false],
  ])('%s: labelled "%s", required %s, documentation %s, placeholder %s, read-only %s', (name, label, required, documentation, placeholder, readOnly) => {
    const field = groups.flatMap((g) => g.fields).find((f) => f.name === name);
    expect(field).toEqual({ name, label, required, documentation, placeholder, readOnly });
  });

  it('leaves the connector’s name to the wizard’s own field', () => {
    expect(groups.flatMap((g) => g.fields).some((f) => f.name === 'name')).toBe(false);
  });

  it('has nothing for an answer without definitions', () => {
    expect(formGroups(undefined)).toEqual([]);
    expect(formGroups([{ group: 'G' }])).toEqual([]);
  });
});

describe('the plugins of a wizard tab', () => {
  const PLUGINS = [
    { className: 'org.apache.kafka.connect.file.FileStreamSinkConnector', type: 'SINK' as const },
    { className: 'org.apache.kafka.connect.file.FileStreamSourceConnector', type: 'SOURCE' as const },
    { className: 'org.apache.kafka.connect.mirror.MirrorSourceConnector', type: 'SOURCE' as const },
    { type: 'SOURCE' as const },
  ];
  it.each([
    ['SOURCE', '', ['FileStreamSourceConnector', 'MirrorSourceConnector']],
    ['SINK', '', ['FileStreamSinkConnector']],
    ['SOURCE', 'MIRROR', ['MirrorSourceConnector']],
    ['SOURCE', ' file ', ['FileStreamSourceConnector']],
    ['SINK', 'mirror', []],
  ] as const)('%s searched for "%s"', (type, search, want) => {
    expect(pluginsOf(PLUGINS, type, search).map((p) => p.className?.split('.').at(-1))).toEqual(want);
  });
});

describe('the configuration as JSON text', () => {
  const before = { 'connector.class': 'FileStreamSource', file: '/tmp/in' };
  it.each([
    ['{"connector.class": "FileStreamSource", "file": "/tmp/x"', 'unfinished text'],
    ['not json', 'no JSON'],
    ['["a", "b"]', 'a list'],
    ['"text"', 'a lone value'],
    ['null', 'null'],
    ['', 'nothing'],
  ])('%j (%s) leaves the configuration as it was', (text) => {
    expect(readConfigText(text, before)).toBe(before);
    expect(configFromText(text)).toBeNull();
  });

  it('takes an object’s members, numbers and booleans as their text, nested values as JSON, nulls left out', () => {
    expect(readConfigText('{"tasks.max": 2, "auto": true, "file": "/tmp/y", "extra": {"a": [1]}, "gone": null}', before)).toEqual({
      'tasks.max': '2',
      auto: 'true',
      file: '/tmp/y',
      extra: '{"a":[1]}',
    });
  });

  it('sends no empty or blank values', () => {
    expect(sentConfig({ 'connector.class': 'C', topic: 'orders', file: '', 'tasks.max': '  ' })).toEqual({ 'connector.class': 'C', topic: 'orders' });
  });

  it.each([
    ['c1', { 'connector.class': 'C' }, true],
    [' ', { 'connector.class': 'C' }, false],
    ['c1', { 'connector.class': ' ' }, false],
    ['c1', {}, false],
  ])('"Создать" with name %j and %j: %s', (name, config, want) => {
    expect(canCreate(name, config)).toBe(want);
  });
});

describe('a connector’s actions', () => {
  it.each([
    ['RUNNING', ['reset', 'pause', 'stop', 'restart', 'delete']],
    ['PAUSED', ['reset', 'resume', 'stop', 'restart', 'delete']],
    ['FAILED', ['reset', 'resume', 'stop', 'restart', 'delete']],
    ['STOPPED', ['reset', 'resume', 'restart', 'delete']],
    ['UNASSIGNED', ['reset', 'resume', 'stop', 'restart', 'delete']],
    [undefined, ['reset', 'resume', 'stop', 'restart', 'delete']],
  ] as const)('%s', (status, want) => {
    expect(connectorActions(status)).toEqual(want);
  });

  it('stop sends the worker’s own stop and waits for STOPPED', () => {
    expect(ACTION_STATE.stop).toBe('STOP');
    expect(ACTION_OUTCOME).toEqual({ pause: 'PAUSED', resume: 'RUNNING', stop: 'STOPPED' });
  });
});

describe('reading until the worker has done what was asked', () => {
  // A clock that moves only when the wait sleeps.
  const clock = () => {
    let t = 0;
    return { now: () => t, sleep: async (ms: number) => void (t += ms) };
  };

  it('reads again until the answer shows the change, then stops', async () => {
    const answers = ['RUNNING', 'RUNNING', 'PAUSED', 'RUNNING'];
    let reads = 0;
    const c = clock();
    const done = await awaitRead(async () => answers[reads++], (s) => s === 'PAUSED', 30_000, 500, c.sleep, c.now);
    expect(done).toBe(true);
    expect(reads).toBe(3);
    expect(c.now()).toBe(1000);
  });

  it('takes a failed read for "not yet" and gives up at its limit', async () => {
    let reads = 0;
    const c = clock();
    const done = await awaitRead(
      async () => {
        reads++;
        throw new Error('500 No status found for connector c1');
      },
      () => true,
      2000,
      500,
      c.sleep,
      c.now,
    );
    expect(done).toBe(false);
    expect(reads).toBe(5);
  });
});

describe('a connector list reads again while a connector settles', () => {
  it.each([
    ['no connectors', undefined, false],
    ['every state settled', [{ status: 'RUNNING' }, { status: 'PAUSED' }, { status: 'STOPPED' }, { status: 'FAILED' }], false],
    ['a new one not yet assigned', [{ status: 'RUNNING' }, { status: 'UNASSIGNED' }], 1000],
    ['one restarting', [{ status: 'RESTARTING' }], 1000],
    ['one without a state yet', [{ status: 'RUNNING' }, {}], 1000],
  ] as const)('%s', (_name, connectors, want) => {
    expect(settlingInterval(connectors as { status?: string }[] | undefined)).toBe(want);
  });
});
