// "Экспорт чата": the conversation as a JSON file. Attachments go as their
// names and types only, and no provider's key is left in any text.
import { fileNames } from '../../shared/save';
import { withoutKey } from '../providers';
import type { ChatMessage } from './engine';

/** The file's name: "ai-chat-" + the key (other than letters, digits, "-", "_" as "_") + "-" + milliseconds + ".json". */
export function exportFileName(sessionKey: string, at: number): string {
  return `${fileNames.aiChat(sessionKey, at)}.json`;
}

export function exportText(o: { sessionKey: string; title: string; messages: readonly ChatMessage[]; at: number; keys: readonly string[] }): string {
  const record = {
    exportedAt: new Date(o.at).toISOString(),
    sessionKey: o.sessionKey,
    title: o.title,
    messages: o.messages.map((m) => ({
      id: m.id,
      role: m.role,
      content: m.content,
      model: m.model,
      timestamp: m.timestamp,
      isError: !!m.isError,
      isStreamingDraft: !!m.isStreamingDraft,
      attachments: (m.attachments ?? []).map((a) => ({ name: a.name, mimeType: a.mimeType })),
      assistantMetadata: m.assistantMetadata,
      reasoningContent: m.reasoningContent,
    })),
  };
  let text = JSON.stringify(record, null, 2);
  for (const k of o.keys) {
    text = withoutKey(text, k);
    // as JSON writes it, should the key hold characters it escapes
    const escaped = JSON.stringify(k).slice(1, -1);
    if (escaped !== k) text = withoutKey(text, escaped);
  }
  return text;
}
