// Telling the program where an editing session of a note ends, so that it
// keeps the text such a session leaves as an earlier version when the next
// change replaces it. Sessions end when another note opens, a note is
// created, the window hides (by the page's button or natively: the page is
// then hidden) and when the program quits (a new run starts new sessions).
import { useEffect } from 'react';
import { invoke, type Note } from '../../native/commands';

/** Ends the session of note `id`; failures only reach the console. */
export function endNoteSession(id: number | null | undefined): void {
  if (id === null || id === undefined) return;
  invoke('end_note_session', { id }).catch((error: unknown) => console.error('end_note_session failed', error));
}

/** Whenever the page is hidden: saves the open note, then ends its session. */
export function useSessionEndWhenHidden(currentNote: () => Note | null, flush: () => Promise<boolean>): void {
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState !== 'hidden') return;
      const open = currentNote();
      if (!open) return;
      void flush().then((saved) => {
        if (saved) endNoteSession(open.id);
      });
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [currentNote, flush]);
}
