// Displayable sources of pasted pictures, kept for the life of the page.
//
// A picture file never changes once written, so its "data:" address is asked
// of the program once per page life. Every change of the open note loads the
// note's content again, and without this every keystroke would read and encode
// every picture of the note anew. A picture that could not be shown is
// remembered only until the next note is loaded: its file may be back by then.
import { invoke } from '../native/commands';

type Entry =
  | { state: 'pending'; promise: Promise<string> }
  | { state: 'ready'; source: string }
  | { state: 'failed'; error: unknown };

const entries = new Map<string, Entry>();

/** What is known of a picture right now, without asking the program. */
export type KnownSource = { ok: true; source: string } | { ok: false; error: unknown };

/** The settled source of a picture, or undefined while it is unknown or still being asked for. */
export function knownPictureSource(name: string): KnownSource | undefined {
  const entry = entries.get(name);
  if (entry?.state === 'ready') return { ok: true, source: entry.source };
  if (entry?.state === 'failed') return { ok: false, error: entry.error };
  return undefined;
}

/** The displayable source of a picture by its stored name; asks the program at most once. */
export function resolvePictureSource(name: string): Promise<string> {
  const entry = entries.get(name);
  if (entry?.state === 'ready') return Promise.resolve(entry.source);
  if (entry?.state === 'failed') return Promise.reject(entry.error);
  if (entry?.state === 'pending') return entry.promise;
  const promise = invoke('resolve_pasted_image', { filename: name }).then(
    (source) => {
      entries.set(name, { state: 'ready', source });
      return source;
    },
    (error: unknown) => {
      entries.set(name, { state: 'failed', error });
      throw error;
    },
  );
  entries.set(name, { state: 'pending', promise });
  return promise;
}

/**
 * Remembers the source of a picture the page has just handed to the program
 * (a "blob:" address of its bytes), so that showing it does not ask for the
 * same bytes back. Like every source here it lasts for the page's life.
 */
export function rememberPictureSource(name: string, source: string): void {
  entries.set(name, { state: 'ready', source });
}

/** Forgets every picture that could not be shown, so that the next load asks the program again. */
export function forgetFailedPictures(): void {
  for (const [name, entry] of entries) {
    if (entry.state === 'failed') entries.delete(name);
  }
}
