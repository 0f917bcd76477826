import { describe, expect, it } from 'vitest';
import { check, literal, noChecks, readQuery, setValue, uncheck, visibleRows, writeQuery, type Checks } from './explorer';
import { errorMessage, gqlFormOf, gqlRecord, operationOf, readAck, readEvent, sessionRequest, subscriptionStart, variablesOf, wsAddress } from './model';
import { operationNameOf, operationTypeOf } from './operation';
import { readLocalSchema, schemaKey, schemaOf, schemaOfSdl, sdlByLines, typeCount, type Schema } from './schema';

const SDL = `
  "The shop."
  type Query {
    hello(name: String): String
    book(id: ID!): Book
    books(filter: BookFilter, limit: Int, genre: Genre): [Book!]!
  }
  type Mutation { addBook(input: BookInput!): Book }
  type Subscription { counter(from: Int): Int }
  input BookFilter { title: String, genre: Genre, published: Boolean }
  input BookInput { title: String!, pages: Int }
  enum Genre { SCIFI FANTASY }
  scalar Date
  type Book {
    id: ID!
    title: String
    name: String @deprecated(reason: "use title")
    author: Author
    out(on: Date): Date
  }
  type Author { name: String }
`;

const schema = schemaOfSdl(SDL) as Schema;

describe('operation type and name', () => {
  it.each([
    ['query Q { a }', 'QUERY', 'Q'],
    ['  mutation AddBook($t: String) { addBook(title: $t) { id } }', 'MUTATION', 'AddBook'],
    ['# comment\nsubscription S { counter }', 'SUBSCRIPTION', 'S'],
    ['// a note\n# another\nsubscription S2 { counter }', 'SUBSCRIPTION', 'S2'],
    ['"""a block "quoted" text"""\nmutation M { x }', 'MUTATION', 'M'],
    ['"subscription" query Named { a }', 'QUERY', 'Named'],
    ['{ hello }', 'QUERY', null],
    ['query { hello }', 'QUERY', null],
    ['query($id: ID) { book(id: $id) { id } }', 'QUERY', null],
    ['# subscription Fake\nquery Real { a }', 'QUERY', 'Real'],
    ['fragment F on Book { id } subscription S { counter }', 'QUERY', null],
  ] as const)('%j gives %s named %s', (query, type, name) => {
    expect(operationTypeOf(query)).toBe(type);
    expect(operationNameOf(query)).toBe(name);
  });

  it('a blank query keeps the stored type', () => {
    expect(operationTypeOf('  \n', 'SUBSCRIPTION')).toBe('SUBSCRIPTION');
    expect(operationTypeOf('')).toBe('QUERY');
  });
});

describe('schemas: SDL, introspection JSON and the local text check', () => {
  it('the graphql package reads full SDL: roots, inputs, enums, deprecations', () => {
    expect(schema.roots).toEqual({ query: 'Query', mutation: 'Mutation', subscription: 'Subscription' });
    expect(schema.types.get('BookFilter')?.kind).toBe('INPUT_OBJECT');
    expect(schema.types.get('Genre')?.enumValues).toEqual(['SCIFI', 'FANTASY']);
    expect(schema.types.get('Book')?.fields.find((f) => f.name === 'name')?.deprecated).toBe(true);
    // Query, Mutation, Subscription, BookFilter, BookInput, Genre, Date, Book, Author, String, ID, Int, Boolean
    expect(typeCount(schema)).toBe(13);
  });

  it('SDL the package refuses is read line by line: type blocks, fields, arguments as named scalars', () => {
    const text = `
      # unknown types and a directive nobody declared
      type Query {
        "a description line"
        user(id: UUID!, tags: [Tag]): User @auth
        # a comment line
        now: Timestamp
      }
      type User { id: UUID!, friends: [User!]! }`;
    const s = readLocalSchema(text);
    expect(s).not.toBeNull();
    const direct = sdlByLines(text) as Schema;
    expect(s?.types.size).toBe(direct.types.size);
    expect(direct.roots).toEqual({ query: 'Query' });
    const user = direct.types.get('Query')?.fields[0];
    expect(user?.name).toBe('user');
    expect(user?.args.map((a) => [a.name, a.type.kind, a.type.name])).toEqual([['id', 'SCALAR', 'UUID'], ['tags', 'SCALAR', 'Tag']]);
    expect(user?.type).toEqual({ kind: 'OBJECT', name: 'User', ofType: null });
    expect(direct.types.get('Query')?.fields.map((f) => f.name)).toEqual(['user', 'now']);
    expect(direct.types.get('User')?.fields[1].type).toEqual({ kind: 'LIST', name: null, ofType: { kind: 'OBJECT', name: 'User', ofType: null } });
  });

  const introspection = { __schema: { queryType: { name: 'Q' }, mutationType: null, subscriptionType: null, types: [{ kind: 'OBJECT', name: 'Q', fields: [{ name: 'a', args: [], type: { kind: 'SCALAR', name: 'String', ofType: null } }] }, { kind: 'SCALAR', name: 'String' }] } };

  it.each([
    ['blank', '   ', false],
    ['introspection under data.__schema', JSON.stringify({ data: introspection }), true],
    ['introspection schema itself', JSON.stringify(introspection.__schema), true],
    ['JSON without types', '{"data": {"x": 1}}', false],
    ['broken JSON', '{"data": ', false],
    ['SDL', 'type Query { a: String }', true],
    ['text without a type block', 'scalars are not enough', false],
  ] as const)('%s: valid %s', (_name, text, valid) => {
    expect(readLocalSchema(text) !== null).toBe(valid);
  });

  it('the backend answer names its roots', () => {
    const s = schemaOf(introspection.__schema);
    expect(s?.roots).toEqual({ query: 'Q' });
    expect(s && typeCount(s)).toBe(2);
  });

  it('the cache key: trimmed, lower-cased address, headers and authorization as JSON', () => {
    expect(schemaKey('  HTTP://Host/GraphQL ', [{ key: 'a', value: 'b' }], { type: 'NO_AUTH' })).toBe('http://host/graphql::[{"key":"a","value":"b"}]::{"type":"NO_AUTH"}');
  });
});

describe('explorer checks write the query and read it back', () => {
  const checks = (paths: string[], values: Record<string, string> = {}): Checks => {
    let c = noChecks();
    for (const p of paths) c = check(c, p);
    for (const [p, v] of Object.entries(values)) c = setValue(c, p, v);
    return c;
  };

  it.each([
    ['a field with a sub-field checks its ancestors', ['Query.book.title'], {}, 'query Book {\n  book {\n    title\n  }\n}'],
    ['an ID argument is quoted', ['Query.book(id)', 'Query.book.title'], { 'Query.book(id)': '7' }, 'query Book {\n  book(id: "7") {\n    title\n  }\n}'],
    ['an input object argument without a checked input field is null', ['Mutation.addBook(input)', 'Mutation.addBook.id'], {}, 'mutation AddBook {\n  addBook(input: null) {\n    id\n  }\n}'],
    [
      'input fields, an enum, a number and a boolean',
      ['Query.books(filter).genre', 'Query.books(filter).published', 'Query.books(limit)', 'Query.books.id'],
      { 'Query.books(filter).genre': 'SCIFI', 'Query.books(filter).published': 'TRUE', 'Query.books(limit)': '10' },
      'query Books {\n  books(filter: { genre: SCIFI, published: true }, limit: 10) {\n    id\n  }\n}',
    ],
    ['one operation per root type, each named after its first field', ['Query.hello', 'Subscription.counter'], {}, 'query Hello {\n  hello\n}\n\nsubscription Counter {\n  counter\n}'],
    ['a blank value is null', ['Query.hello(name)'], {}, 'query Hello {\n  hello(name: null)\n}'],
  ] as const)('%s', (_name, paths, values, text) => {
    const c = checks([...paths], values);
    expect(writeQuery(schema, c)).toBe(text);
    const back = readQuery(schema, text);
    expect(back).not.toBeNull();
    expect([...(back?.checked ?? [])].sort()).toEqual([...c.checked].sort());
    expect(writeQuery(schema, { checked: back?.checked ?? new Set(), values: back?.values ?? new Map() })).toBe(text);
  });

  it('unchecking removes the path and all below it, arguments too', () => {
    const c = checks(['Query.books(filter).title', 'Query.books.author.name', 'Query.hello']);
    const u = uncheck(c, 'Query.books');
    expect([...u.checked]).toEqual(['Query.hello']);
    expect([...uncheck(c, 'Query.books(filter)').checked].sort()).toEqual(['Query.books', 'Query.books.author', 'Query.books.author.name', 'Query.hello']);
  });

  it('a hand-written query with variables and an inline fragment reads back; a broken one does not', () => {
    const back = readQuery(schema, 'query Q($id: ID!) { book(id: $id) { ... on Book { title } } }');
    expect([...(back?.checked ?? [])].sort()).toEqual(['Query.book', 'Query.book(id)', 'Query.book.title']);
    expect(back?.values.get('Query.book(id)')).toBe('$id');
    expect(readQuery(schema, 'query { book(')).toBeNull();
  });

  it.each([
    ['', 'String', 'SCALAR', 'null'],
    ['42', 'Int', 'SCALAR', '42'],
    ['4.5e3', 'Float', 'SCALAR', '4.5e3'],
    ['four', 'Int', 'SCALAR', '"four"'],
    ['False', 'Boolean', 'SCALAR', 'false'],
    ['yes', 'Boolean', 'SCALAR', '"yes"'],
    ['12', 'ID', 'SCALAR', '"12"'],
    ['say "hi"', 'String', 'SCALAR', '"say \\"hi\\""'],
    ['SCIFI', 'Genre', 'ENUM', 'SCIFI'],
    ['2024-01-01', 'Date', 'SCALAR', '"2024-01-01"'],
    ['null', 'Date', 'SCALAR', 'null'],
    ['17', 'Date', 'SCALAR', '17'],
  ] as const)('value %j of %s (%s) writes %s', (text, type, kind, out) => {
    expect(literal(text, type, kind)).toBe(out);
  });

  it('rows: roots open at start, deprecated fields hidden unless asked, search keeps matches and their ancestors', () => {
    const open = new Set(['Query', 'Mutation', 'Subscription']);
    const names = (rows: { path: string }[]) => rows.map((r) => r.path);
    expect(names(visibleRows(schema, open, { search: '', showDeprecated: false }))).toEqual([
      'Query', 'Query.hello', 'Query.book', 'Query.books', 'Mutation', 'Mutation.addBook', 'Subscription', 'Subscription.counter',
    ]);
    const withBook = new Set([...open, 'Query.book']);
    expect(names(visibleRows(schema, withBook, { search: '', showDeprecated: false }))).toContain('Query.book(id)');
    expect(names(visibleRows(schema, withBook, { search: '', showDeprecated: false }))).not.toContain('Query.book.name');
    expect(names(visibleRows(schema, withBook, { search: '', showDeprecated: true }))).toContain('Query.book.name');
    expect(names(visibleRows(schema, withBook, { search: 'author', showDeprecated: false }))).toEqual(['Query', 'Query.book', 'Query.book.author']);
    expect(names(visibleRows(schema, open, { search: 'Book', showDeprecated: false }))).toEqual(['Query', 'Query.book', 'Query.books', 'Mutation', 'Mutation.addBook']);
  });
});

describe('the records sent and the subscription', () => {
  const form = gqlFormOf({
    id: 5, name: 'G', url: 'https://api.example/graphql', protocol: 'GRAPHQL', type: 'REQUEST',
    operation: { query: 'query Old { a }', variables: { a: 1 }, operationType: 'QUERY' },
    headers: [{ enabled: true, key: 'X-A', value: '1' }],
    internal: false, updated: '2024-01-01T00:00:00Z', path: '/c', hasSavedResponses: true,
  });

  it('a stored request without a GRAPH_QL body takes its body from the operation', () => {
    expect(form.body).toEqual({ type: 'GRAPH_QL', query: 'query Old { a }', variables: '{\n  "a": 1\n}', operationName: '' });
    expect(form.method).toBe('POST');
    const legacy = gqlFormOf({ operation: { query: 'query A { a }' }, body: { type: 'GRAPH_QL', query: '{ b }', variables: '{"x":2}', operationName: 'B' } });
    expect(legacy.body).toEqual({ type: 'GRAPH_QL', query: '{ b }', variables: '{"x":2}', operationName: 'B' });
  });

  it.each([
    ['[]', {}],
    ['', {}],
    ['not json', {}],
    ['{"id": 3}', { id: 3 }],
  ] as const)('variables %j are sent as %j', (text, out) => {
    expect(variablesOf(text)).toEqual(out);
  });

  it('the send record leaves out the page members and writes the operation from the body', () => {
    const f = { ...form, body: { ...form.body, query: '# note\nsubscription S { counter }', variables: '[]', operationName: 'Ignored' } };
    const rec = gqlRecord(f, []);
    expect(rec).not.toHaveProperty('body');
    expect(rec).not.toHaveProperty('internal');
    expect(rec).not.toHaveProperty('updated');
    expect(rec).not.toHaveProperty('hasSavedResponses');
    expect(rec).not.toHaveProperty('path');
    expect(rec.operation).toEqual({ query: '# note\nsubscription S { counter }', variables: {}, operationName: 'S', operationType: 'SUBSCRIPTION' });
    expect(operationOf({ ...f, body: { ...f.body, query: '{ a }', operationName: ' Typed ' } }).operationName).toBe('Typed');
    const start = subscriptionStart(f, []);
    expect(start.url).toBe('wss://api.example/graphql');
    expect(start.subscriptionProtocol).toBe('graphql-ws');
    expect(start.subscription.operationType).toBe('SUBSCRIPTION');
    expect(wsAddress('http://h:1/g')).toBe('ws://h:1/g');
  });

  it('a session file leaves the token and credential headers out unless asked', () => {
    const f = { ...form, authorization: { type: 'BEARER' as const, token: 'sekret' }, headers: [{ enabled: true, key: 'Authorization', value: 'Bearer x' }, { enabled: true, key: 'X-A', value: '1' }] };
    const hidden = JSON.stringify(sessionRequest(f, [], false));
    expect(hidden).not.toContain('sekret');
    expect(hidden).not.toContain('Bearer x');
    expect(hidden).toContain('"X-A","value":"1"');
    expect(JSON.stringify(sessionRequest(f, [], true))).toContain('sekret');
  });

  it.each([
    ['not json', { error: 'Failed to parse GraphQL subscription ack' }],
    ['{"error": {"message": "refused"}}', { error: 'refused' }],
    ['{"type": "CONNECTION_ACK"}', { error: 'GraphQL subscription topic is missing in ack response' }],
    ['{"type": "CONNECTION_ACK", "subscriptionTopic": "/user/queue/other"}', { error: 'GraphQL subscription topic is missing in ack response' }],
    ['{"type": "CONNECTION_ACK", "subscriptionTopic": "/user/queue/graphql/k1"}', { topic: '/user/queue/graphql/k1' }],
    ['{"type": "NEXT", "payload": {}}', { event: '{"type": "NEXT", "payload": {}}' }],
  ] as const)('ack %s', (body, out) => {
    expect(readAck(body)).toEqual(out);
  });

  it('events: NEXT and ERROR are responses, COMPLETE ends, garbage ends with its text', () => {
    const next = readEvent('{"type":"NEXT","payload":{"data":{"counter":1}}}', 'Операция завершена');
    expect('entry' in next && next.entry.type).toBe('incoming');
    expect('entry' in next && next.entry.preview).toBe('{ "data": { "counter": 1 } }');
    const err = readEvent('{"type":"ERROR","error":"[{\\"message\\":\\"the counter broke\\"}]"}', '');
    expect('entry' in err && JSON.parse(err.entry.body ?? '')).toEqual({ error: 'the counter broke' });
    const done = readEvent('{"type":"COMPLETE"}', 'Операция завершена');
    expect('entry' in done && done.end && done.entry.text).toBe('Операция завершена');
    expect(readEvent('{', '')).toEqual({ error: 'Failed to parse GraphQL subscription event' });
    expect(errorMessage({ message: 'm' })).toBe('m');
    expect(errorMessage('plain')).toBe('plain');
  });
});
