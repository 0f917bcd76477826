// Pretty-prints JSON payloads off the page's thread: tab indentation, large
// numbers kept as written. Answers {id, text} or {id, error: true}.
import { parse, stringify } from 'lossless-json';

type Answer = { id: number; text: string } | { id: number; error: true };

// The worker's own scope answers the page that started it (one argument: no
// origin, as a worker's answer has none).
const answer = (a: Answer) => self.postMessage(a);

self.onmessage = (e: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = e.data;
  try {
    const out = stringify(parse(text), null, '\t');
    answer({ id, text: out ?? text });
  } catch {
    answer({ id, error: true });
  }
};
