// A text put on the clipboard, with the toast that says so (or the failure).
import { showSuccess, showToast } from './toast';

export async function copyText(text: string, done: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    showSuccess(done);
  } catch (e) {
    showToast({ kind: 'error', description: String((e as Error)?.message ?? e) });
  }
}
