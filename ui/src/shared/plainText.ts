// The plain-text reading of note content, computed once per distinct content.
//
// Reading content parses it as HTML, which is far too slow to repeat for every
// note on every keystroke in the search field; the list, the search and the
// card summaries all go through this cache instead.
import { contentToPlainText } from '../content/content';

const cache = new Map<string, string>();

/** The one-line plain-text reading of `content`, from the cache when it was read before. */
export function plainTextOf(content: string): string {
  let text = cache.get(content);
  if (text === undefined) {
    text = contentToPlainText(content);
    cache.set(content, text);
  }
  return text;
}

/**
 * Forgets the readings of contents that are no longer in use. Cheap to call on
 * every change of the list: it only sweeps when the cache has grown well past
 * the number of contents still held.
 */
export function retainPlainText(contents: readonly string[]): void {
  if (cache.size <= contents.length * 2 + 64) return;
  const keep = new Set(contents);
  for (const key of cache.keys()) if (!keep.has(key)) cache.delete(key);
}
