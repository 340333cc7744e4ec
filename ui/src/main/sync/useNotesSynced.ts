// The page's answer to "notes-synced", which the program sends after it read
// notes that other machines changed: the list is fetched again, the open note
// takes the stored version unless it has unsaved edits (those are kept, and
// their save goes through the program's merge), and notes that were deleted
// here and came back are named once.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { invoke, type Note } from '../../native/commands';
import { listen } from '../../native/shell';
import { expectNotes } from '../validate';
import { readNotesSynced, revivedMessage } from './syncText';

export interface NotesSyncedHooks {
  /** Replaces the whole list. */
  replaceNotes(notes: readonly Note[]): void;
  /** The open note as of this moment. */
  currentNote(): Note | null;
  /** Whether the open note has edits not yet saved. */
  hasUnsavedEdits(): boolean;
  /** Opens `note` (the stored version of the open one, or another when it is gone). */
  openNote(note: Note | null): void;
  /** The note to open when the open one was deleted elsewhere. */
  firstNote(notes: readonly Note[]): Note | null;
  showMessage(message: string): void;
  /** A note deleted on another machine: what is shown of it elsewhere lets go. */
  noteDeleted(id: number): void;
}

export function useNotesSynced(hooks: NotesSyncedHooks): void {
  const hooksRef = useRef(hooks);
  useLayoutEffect(() => {
    hooksRef.current = hooks;
  });

  useEffect(() => {
    let latest = 0;
    // Revived notes not yet named: a refresh overtaken by a later one names them with its own.
    const revivedWaiting = new Set<number>();
    let unlisten: (() => void) | null = null;
    let cancelled = false;

    const onSynced = (payload: unknown) => {
      const synced = readNotesSynced(payload);
      if (!synced) {
        console.error('notes-synced carried something the page cannot read', payload);
        return;
      }
      for (const id of synced.revived) revivedWaiting.add(id);
      // Only the newest refresh is applied: an older answer may miss later imports.
      const ticket = ++latest;
      invoke('list_notes', { query: null })
        .then((answer) => {
          if (cancelled || ticket !== latest) return;
          const notes = expectNotes(answer, 'list_notes');
          const h = hooksRef.current;
          h.replaceNotes(notes);
          for (const id of synced.deleted) if (!notes.some((note) => note.id === id)) h.noteDeleted(id);
          const open = h.currentNote();
          if (open && !h.hasUnsavedEdits()) {
            const stored = notes.find((note) => note.id === open.id);
            if (!stored) h.openNote(h.firstNote(notes));
            else if (stored.title !== open.title || stored.content !== open.content) h.openNote(stored);
          } else if (!open) {
            h.openNote(h.firstNote(notes));
          }
          const revived = [...revivedWaiting]
            .map((id) => notes.find((note) => note.id === id)?.title)
            .filter((title): title is string => title !== undefined);
          revivedWaiting.clear();
          if (revived.length > 0) h.showMessage(revivedMessage(revived));
        })
        .catch((error: unknown) => console.error('refreshing the notes after sync failed', error));
    };

    listen('notes-synced', onSynced)
      .then((stop) => (cancelled ? stop() : (unlisten = stop)))
      .catch((error: unknown) => console.error('listening for notes-synced failed', error));
    return () => {
      cancelled = true;
      unlisten?.();
    };
  }, []);
}
