import { afterEach, describe, expect, it, vi } from 'vitest';
import { importCollection, UploadError, uploadRequest } from './upload';

afterEach(() => vi.unstubAllGlobals());

describe('uploads', () => {
  it('served by the shell: absolute address, no cookies, no content type of its own', () => {
    vi.stubGlobal('location', { protocol: 'zevu:', hostname: 'localhost', host: 'localhost' });
    vi.stubGlobal('__ZEVU_SHELL__', { invoke: async () => null });
    const { url, init } = uploadRequest('/core/api/collections/import', new FormData(), { collectionName: 'my c', type: 'POSTMAN' });
    expect(url).toBe('http://localhost:21820/core/api/collections/import?collectionName=my%20c&type=POSTMAN');
    expect(init.credentials).toBe('omit');
    expect(init.headers).toEqual({});
  });

  it('in a browser: the stored token as bearer', () => {
    vi.stubGlobal('location', { protocol: 'https:', hostname: 'z.example', host: 'z.example' });
    vi.stubGlobal('localStorage', { getItem: () => 'tok' });
    const { url, init } = uploadRequest('/core/reviews', new FormData());
    expect(url).toBe('/core/reviews');
    expect(init.credentials).toBe('include');
    expect(init.headers).toEqual({ Authorization: 'Bearer tok' });
  });

  it('sends "source" only when given, and fails with the backend text', async () => {
    vi.stubGlobal('location', { protocol: 'http:', hostname: '127.0.0.1', host: '127.0.0.1:1' });
    let sent: FormData | undefined;
    vi.stubGlobal('fetch', async (_: string, init: RequestInit) => {
      sent = init.body as FormData;
      return new Response('{"error":"collection name is required"}', { status: 400, statusText: 'Bad Request' });
    });
    const err = (await importCollection({ type: 'POSTMAN' }).catch((e: unknown) => e)) as UploadError;
    expect(sent && [...sent.keys()]).toEqual([]);
    expect(err).toBeInstanceOf(UploadError);
    expect(err.message).toBe('collection name is required');
    expect(err.status).toBe(400);
  });
});
