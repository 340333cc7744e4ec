// The page's answer to "notes-synced", which the program sends after it read
// notes that other machines changed: the list's summaries are fetched again,
// the open note is read again and takes the stored version unless it has
// unsaved edits (those are kept, and their save goes through the program's
// merge), and notes that were deleted here and came back are named once.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { invoke, type Note, type NoteSummary } from '../../native/commands';
import { listen } from '../../native/shell';
import { expectNote, expectSummaries } from '../validate';
import { readNotesSynced, revivedMessage } from './syncText';

export interface NotesSyncedHooks {
  /** Replaces the whole list. */
  replaceNotes(notes: readonly NoteSummary[]): void;
  /** The open note as of this moment. */
  currentNote(): Note | null;
  /** Whether the open note has edits not yet saved. */
  hasUnsavedEdits(): boolean;
  /** Opens the stored version of the open note. */
  openNote(note: Note): void;
  /** Reads another note and opens it (none for null): the open one is gone. */
  openNoteById(id: number | null): Promise<void>;
  /** The note to open when the open one was deleted elsewhere. */
  firstNote(notes: readonly NoteSummary[]): NoteSummary | null;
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

    // The open note read again: shown when it changed, and when it is still
    // open without edits and no later refresh began meanwhile.
    const refreshOpenNote = async (open: Note, current: () => boolean) => {
      try {
        const stored = expectNote(await invoke('get_note', { id: open.id }), 'get_note');
        const h = hooksRef.current;
        if (!current() || h.currentNote() !== open || h.hasUnsavedEdits()) return;
        if (stored.title !== open.title || stored.content !== open.content) h.openNote(stored);
      } catch (error) {
        console.error('reading the open note after sync failed', error);
      }
    };

    const onSynced = (payload: unknown) => {
      const synced = readNotesSynced(payload);
      if (!synced) {
        console.error('notes-synced carried something the page cannot read', payload);
        return;
      }
      for (const id of synced.revived) revivedWaiting.add(id);
      // Only the newest refresh is applied: an older answer may miss later imports.
      const ticket = ++latest;
      const current = () => !cancelled && ticket === latest;
      invoke('list_note_summaries')
        .then((answer) => {
          if (!current()) return;
          const notes = expectSummaries(answer, 'list_note_summaries');
          const h = hooksRef.current;
          h.replaceNotes(notes);
          for (const id of synced.deleted) if (!notes.some((note) => note.id === id)) h.noteDeleted(id);
          const open = h.currentNote();
          if (open && !h.hasUnsavedEdits()) {
            if (!notes.some((note) => note.id === open.id)) void h.openNoteById(h.firstNote(notes)?.id ?? null);
            else void refreshOpenNote(open, current);
          } else if (!open) {
            void h.openNoteById(h.firstNote(notes)?.id ?? null);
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
