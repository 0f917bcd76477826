// Pretty-prints JSON payloads off the page's thread: tab indentation, large
// numbers kept as written. Answers {id, text} or {id, error: true}.
import { parse, stringify } from 'lossless-json';

self.onmessage = (e: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = e.data;
  try {
    const out = stringify(parse(text), null, '\t');
    (self as unknown as Worker).postMessage({ id, text: out ?? text });
  } catch {
    (self as unknown as Worker).postMessage({ id, error: true });
  }
};
