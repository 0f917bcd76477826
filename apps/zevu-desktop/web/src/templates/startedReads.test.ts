// The reads a template's choice starts for its editor: the template and
// the form's broker data, read once however often the choice is made again
// before the editor has taken them over, and afresh after that.
import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { startedTemplateReads, startTemplateReads } from './api';
import { templatesKeys } from './keys';
import type { SendTarget } from './variants';
import { AREAS } from '../areas';
import { indexAreas } from '../frame/areaIndex';

const variantOf = (id: string) => indexAreas(AREAS).variants.of(id)!;

const calls: string[] = [];
vi.mock('../api/gen/operations', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  getTemplate: (q: { id: number }) => {
    calls.push(`template ${q.id}`);
    return Promise.resolve({ id: q.id, name: 't', template: { type: 'KAFKA' } });
  },
  getSerdes: (q: { topicName: string }) => {
    calls.push(`serdes ${q.topicName}`);
    return Promise.resolve({ key: [], value: [] });
  },
  getTopicDetails: (q: { topicName: string }) => {
    calls.push(`details ${q.topicName}`);
    return Promise.resolve({ partitions: [{ partition: 1 }, { partition: 0 }] });
  },
  getNatsStream: (q: { streamName: string }) => {
    calls.push(`stream ${q.streamName}`);
    return Promise.resolve({ config: { subjects: ['a'] } });
  },
}));

afterEach(() => {
  calls.length = 0;
});

describe('the reads a template choice starts', () => {
  it.each<[SendTarget, string[]]>([
    [{ variant: 'kafka-topic', broker: 'k1', name: 'orders' }, ['details orders', 'serdes orders', 'template 7']],
    [{ variant: 'nats-stream', broker: 'n1', name: 'events' }, ['stream events', 'template 7']],
    [{ variant: 'rabbitmq-queue', broker: 'r1', name: 'jobs' }, ['template 7']],
  ])('%o: once until the editor takes them over, then afresh', async (target, reads) => {
    const client = new QueryClient();
    startTemplateReads(client, variantOf(target.variant), target, 7);
    startTemplateReads(client, variantOf(target.variant), target, 7); // the same choice, drawn again before the editor mounted
    await vi.waitFor(() => expect(client.getQueryData(templatesKeys.template(7))).toBeDefined());
    expect([...calls].sort()).toEqual(reads);
    expect(startedTemplateReads.started(templatesKeys.template(7))).toBe(true);
    startedTemplateReads.taken(templatesKeys.template(7));
    calls.length = 0;
    startTemplateReads(client, variantOf(target.variant), target, 7);
    await vi.waitFor(() => expect(calls).toContain('template 7'));
    startedTemplateReads.taken(templatesKeys.template(7));
  });
});
