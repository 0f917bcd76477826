import { describe, expect, it } from 'vitest';
import { answerSummary, defaultFailureToast, errorToastFromAnswer, messageOfError } from './errors';
import { ResponseError } from './runtime';

const ru = { anErrorOccurred: 'Произошла ошибка' };
const en = { anErrorOccurred: 'An error occurred' };

function answer(body: string, status: number, statusText = '', url = 'http://localhost:21820/core/brokers') {
  const res = new Response(body, { status, statusText });
  Object.defineProperty(res, 'url', { value: url });
  return res;
}

describe('error toast from an answer', () => {
  it.each([
    ['backend error body: status line and the error text, no code or details', answer('{"error":"broker not found","code":"BROKER_NOT_FOUND","details":{"name":"x"}}', 404, 'Not Found'), ru,
      { title: '404 Not Found', description: 'broker not found' }],
    ['HTML body of a gateway', answer('<html>bad</html>', 502, 'Bad Gateway'), ru, { title: '502 Bad Gateway', description: 'Произошла ошибка' }],
    ['no status text on the wire', answer('{"error":"boom"}', 500), en, { title: '500 Internal Server Error', description: 'boom' }],
    ['errorCode wins the title, message the description', answer('{"errorCode":"E42","message":"first","error":"second"}', 400, 'Bad Request'), en, { title: 'E42', description: 'first' }],
    ['blank message falls back to error', answer('{"message":"  ","error":"second"}', 409, 'Conflict'), en, { title: '409 Conflict', description: 'second' }],
    ['numbers and booleans as text', answer('{"message":42}', 400, 'Bad Request'), en, { description: '42' }],
    ['no message: generic text and the path', answer('{"path":"/core/x"}', 500, 'Internal Server Error'), en, { description: 'An error occurred \n /core/x' }],
    ['array body counts as empty', answer('["x"]', 500, 'Internal Server Error'), en, { description: 'An error occurred' }],
  ])('%s', async (_, res, texts, want) => {
    const toast = await errorToastFromAnswer(res, texts);
    expect(toast).toMatchObject({ kind: 'error', key: 'http://localhost:21820/core/brokers', ...want });
  });

  it('a value that is not an answer gives the generic text', async () => {
    expect(await errorToastFromAnswer(new TypeError('Failed to fetch'), ru)).toEqual({ kind: 'error', key: undefined, description: 'Произошла ошибка' });
  });

  it('leaves the body readable for the caller', async () => {
    const res = answer('{"error":"x"}', 500, 'Internal Server Error');
    await errorToastFromAnswer(res, en);
    expect(await res.json()).toEqual({ error: 'x' });
  });

  it('two failures of one request carry the same key', async () => {
    const a = await errorToastFromAnswer(answer('{"error":"x"}', 500), en);
    const b = await errorToastFromAnswer(answer('{"error":"x"}', 500), en);
    expect(a.key).toBe(b.key);
  });
});

describe('message of an error', () => {
  it.each([
    ['text', 'plain', 'plain'],
    ['empty text', '', 'An error occurred'],
    ['error value', new Error('broken'), 'broken'],
    ['error value without message', new Error(''), 'An error occurred'],
    ['record with message', { message: 'm', error: 'e' }, 'm'],
    ['record with error', { error: 'e' }, 'e'],
    ['anything else', 17, 'An error occurred'],
  ])('%s', (_, e, want) => {
    expect(messageOfError(e, en)).toBe(want);
  });
});

describe('default handling', () => {
  it('403 goes to the boundary, not to a toast', async () => {
    expect(await defaultFailureToast(new ResponseError(answer('{"error":"no"}', 403, 'Forbidden')), en)).toBeNull();
  });
  it('another failed answer shows its toast; a network error its message', async () => {
    expect(await defaultFailureToast(new ResponseError(answer('{"error":"no"}', 500, 'Internal Server Error')), en)).toMatchObject({ title: '500 Internal Server Error', description: 'no' });
    expect(await defaultFailureToast(new TypeError('Failed to fetch'), en)).toEqual({ kind: 'error', description: 'Failed to fetch' });
  });
  it('summary of an answer', async () => {
    expect(await answerSummary(answer('{"error":"e"}', 404, 'Not Found'))).toEqual({ status: 404, statusText: 'Not Found', url: 'http://localhost:21820/core/brokers', message: 'e', error: 'e' });
  });
});
