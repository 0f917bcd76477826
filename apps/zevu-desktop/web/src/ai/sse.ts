// Reading a streamed answer: server-sent events taken piece by piece as the
// bytes arrive (a piece may end anywhere, inside a line or a character),
// and the text and reasoning each flavour's events carry.
import type { Flavour } from './providers';

export interface SseEvent {
  event?: string;
  data: string;
}

/** Turns arriving bytes into whole events; `end()` gives what the last piece left. */
export class SseReader {
  private decoder = new TextDecoder();
  private line = '';
  private data: string[] = [];
  private event: string | undefined;
  private lastWasCR = false;

  push(bytes: Uint8Array | string): SseEvent[] {
    const text = typeof bytes === 'string' ? bytes : this.decoder.decode(bytes, { stream: true });
    return this.feed(text);
  }

  end(): SseEvent[] {
    const out = this.feed(this.decoder.decode());
    if (this.line) this.takeLine(this.line, out);
    this.line = '';
    this.dispatch(out);
    return out;
  }

  private feed(text: string): SseEvent[] {
    const out: SseEvent[] = [];
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (c === '\n' && this.lastWasCR) {
        this.lastWasCR = false;
        continue;
      }
      this.lastWasCR = c === '\r';
      if (c === '\n' || c === '\r') {
        this.takeLine(this.line, out);
        this.line = '';
      } else this.line += c;
    }
    return out;
  }

  private takeLine(line: string, out: SseEvent[]) {
    if (line === '') return this.dispatch(out);
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'data') this.data.push(value);
    else if (field === 'event') this.event = value;
  }

  private dispatch(out: SseEvent[]) {
    if (this.data.length) out.push({ event: this.event, data: this.data.join('\n') });
    this.data = [];
    this.event = undefined;
  }
}

export interface Delta {
  text?: string;
  reasoning?: string;
}

function joinParts(v: unknown): string | undefined {
  if (typeof v === 'string') return v;
  if (Array.isArray(v)) {
    const s = v.map((p) => (p && typeof p === 'object' && typeof (p as { text?: unknown }).text === 'string' ? (p as { text: string }).text : '')).join('');
    return s || undefined;
  }
  return undefined;
}

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

function chatDelta(d: Json | undefined): Delta {
  if (!d || typeof d !== 'object') return {};
  const text = joinParts(d.content);
  let reasoning: string | undefined;
  if (typeof d.reasoning_content === 'string' && d.reasoning_content) reasoning = d.reasoning_content;
  else if (typeof d.reasoning === 'string' && d.reasoning) reasoning = d.reasoning;
  else if (Array.isArray(d.reasoning_details)) reasoning = joinParts(d.reasoning_details);
  return { text: text || undefined, reasoning };
}

function generateDelta(j: Json): Delta {
  const parts = j?.candidates?.[0]?.content?.parts;
  if (!Array.isArray(parts)) return {};
  let text = '';
  let reasoning = '';
  for (const p of parts) {
    if (!p || typeof p.text !== 'string') continue;
    if (p.thought === true) reasoning += p.text;
    else text += p.text;
  }
  return { text: text || undefined, reasoning: reasoning || undefined };
}

/** What one event of a stream adds; nothing for events that carry neither. */
export function deltaOf(flavour: Flavour, ev: SseEvent): Delta {
  const data = ev.data.trim();
  if (!data || data === '[DONE]') return {};
  let j: Json;
  try {
    j = JSON.parse(data);
  } catch {
    return {};
  }
  if (!j || typeof j !== 'object') return {};
  switch (flavour) {
    case 'chat':
      return chatDelta(j.choices?.[0]?.delta);
    case 'responses': {
      const type = j.type ?? ev.event;
      if ((type === 'response.output_text.delta' || type === 'response.content_part.delta') && typeof j.delta === 'string') return { text: j.delta };
      if ((type === 'response.reasoning_summary_text.delta' || type === 'response.reasoning_text.delta') && typeof j.delta === 'string')
        return { reasoning: j.delta };
      return {};
    }
    case 'messages': {
      if ((j.type ?? ev.event) !== 'content_block_delta') return {};
      if (j.delta?.type === 'text_delta' && typeof j.delta.text === 'string') return { text: j.delta.text };
      if (j.delta?.type === 'thinking_delta' && typeof j.delta.thinking === 'string') return { reasoning: j.delta.thinking };
      return {};
    }
    case 'generate':
      return generateDelta(j);
  }
}

/** An answer that came as one JSON document instead of a stream. */
export function wholeAnswer(flavour: Flavour, j: Json): { text: string; reasoning: string } {
  if (!j || typeof j !== 'object') return { text: '', reasoning: '' };
  switch (flavour) {
    case 'chat': {
      const d = chatDelta(j.choices?.[0]?.message);
      return { text: d.text ?? '', reasoning: d.reasoning ?? '' };
    }
    case 'responses': {
      let text = '';
      let reasoning = '';
      for (const item of Array.isArray(j.output) ? j.output : []) {
        for (const c of Array.isArray(item?.content) ? item.content : []) if (typeof c?.text === 'string') text += c.text;
        for (const s of Array.isArray(item?.summary) ? item.summary : []) if (typeof s?.text === 'string') reasoning += s.text;
      }
      if (!text && typeof j.output_text === 'string') text = j.output_text;
      return { text, reasoning };
    }
    case 'messages': {
      let text = '';
      let reasoning = '';
      for (const b of Array.isArray(j.content) ? j.content : []) {
        if (b?.type === 'text' && typeof b.text === 'string') text += b.text;
        if (b?.type === 'thinking' && typeof b.thinking === 'string') reasoning += b.thinking;
      }
      return { text, reasoning };
    }
    case 'generate': {
      const d = generateDelta(j);
      return { text: d.text ?? '', reasoning: d.reasoning ?? '' };
    }
  }
}
