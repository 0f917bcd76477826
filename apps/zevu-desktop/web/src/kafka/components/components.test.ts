import { describe, expect, it } from 'vitest';
import { compatibilityTags, recordName, schemaPreview, shownSchema, subjectName } from './naming';

describe('record names', () => {
  it.each([
    ['{"type":"record","name":"Order","fields":[{"name":"id","type":"long"}]}', 'AVRO', 'Order'],
    ['{"type":"record","fields":[{"name":"id","type":"long"}],"name":"Later"}', 'AVRO', 'id'],
    ['{"title":"Payment","type":"object","properties":{"a":{"title":"Inner"}}}', 'JSON', 'Payment'],
    ['{"type":"object","properties":{"a":{"title":"Inner"}}}', 'JSON', 'Inner'],
    ['{"name":"NotATitle"}', 'JSON', ''],
    ['syntax = "proto3";\n// message Comment\nmessage Invoice {\n  message Line {}\n}', 'PROTOBUF', 'Invoice'],
    ['syntax = "proto3"; message Inline {}', 'PROTOBUF', ''],
    ['  message  Indented{ }', 'PROTOBUF', 'Indented'],
    ['not json', 'AVRO', ''],
    ['', 'JSON', ''],
  ] as const)('%s (%s) → "%s"', (schema, type, want) => {
    expect(recordName(schema, type)).toBe(want);
  });
});

describe('subject naming', () => {
  it.each([
    [{ strategy: 'Topic Name', topic: 'orders', part: 'key' }, 'orders-key'],
    [{ strategy: 'Topic Name', topic: 'orders', part: 'value' }, 'orders-value'],
    [{ strategy: 'Topic Name', topic: ' ' }, ''],
    [{ strategy: 'Topic + Record Name', topic: 'orders', record: 'Order' }, 'orders-Order'],
    [{ strategy: 'Topic + Record Name', topic: 'orders', record: '' }, ''],
    [{ strategy: 'Record Name', record: 'Order', topic: 'ignored' }, 'Order'],
    [{ strategy: 'Record Name', record: '' }, ''],
    [{ strategy: 'Custom', custom: ' my-subject ' }, 'my-subject'],
    [{ strategy: 'Custom', custom: '' }, ''],
    [{}, ''],
  ] as const)('%j → "%s"', (input, want) => {
    expect(subjectName(input)).toBe(want);
  });
});

describe('schemas as shown', () => {
  it('pretty-prints JSON with two blanks and keeps Protobuf and unreadable text', () => {
    expect(shownSchema('{"a":[1]}', 'AVRO')).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(shownSchema('message A {}', 'PROTOBUF')).toBe('message A {}');
    expect(shownSchema('{broken', 'JSON')).toBe('{broken');
  });
  it('cuts the preview after 180 characters', () => {
    expect(schemaPreview('x'.repeat(180))).toBe('x'.repeat(180));
    expect(schemaPreview('x'.repeat(181))).toBe(`${'x'.repeat(180)}...`);
  });
  it('a check listing BACKWARD gives six tags, one green', () => {
    const tags = compatibilityTags(['BACKWARD']);
    expect(tags.length).toBe(6);
    expect(tags.filter((t) => t.ok).map((t) => t.mode)).toEqual(['BACKWARD']);
  });
});
