// Note references in the main window: inserting one into the open note from a
// note card, and following one from the editor into the preview window.
//
// The page tracks which note is previewed; keeping the preview window in step
// with it (opening, refreshing and closing the window through the preview
// opener) belongs in this hook as well.
import { useCallback, useState } from 'react';
import type { Note } from '../native/commands';

export const OPEN_A_NOTE_FIRST = '请先打开一条笔记，再插入引用。';
export const REFERENCED_NOTE_MISSING = '引用的笔记不存在，可能已被删除。';

/** What the page needs of the editor to insert a reference. */
export interface ReferenceTarget {
  insertNoteReference(id: number, label: string): void;
}

export interface NoteReferencesInput {
  currentNote(): Note | null;
  currentNotes(): readonly Note[];
  editor(): ReferenceTarget | null;
  referenceLabels: ReadonlyMap<number, string>;
  showMessage(message: string): void;
  clearReferenceError(): void;
}

export interface NoteReferences {
  previewedNoteId: number | null;
  /** The reference button of a note card. */
  insertReferenceToNote(note: Note): void;
  /** The editor followed a link to the note with this id. */
  openNoteReference(id: number): void;
  /** The preview ends: another note opened, or the previewed note went away. */
  endPreview(): void;
  /** A note was deleted: its preview, if any, ends. */
  noteDeleted(id: number): void;
}

export function useNoteReferences(input: NoteReferencesInput): NoteReferences {
  const [previewedNoteId, setPreviewedNoteId] = useState<number | null>(null);
  const { currentNote, currentNotes, editor, referenceLabels, showMessage, clearReferenceError } = input;

  const insertReferenceToNote = useCallback(
    (note: Note) => {
      const target = editor();
      if (!currentNote() || !target) {
        showMessage(OPEN_A_NOTE_FIRST);
        return;
      }
      target.insertNoteReference(note.id, referenceLabels.get(note.id) ?? note.title.trim());
      clearReferenceError();
    },
    [currentNote, editor, referenceLabels, showMessage, clearReferenceError],
  );

  const openNoteReference = useCallback(
    (id: number) => {
      if (!currentNotes().some((note) => note.id === id)) {
        showMessage(REFERENCED_NOTE_MISSING);
        setPreviewedNoteId(null);
        return;
      }
      setPreviewedNoteId(id);
      clearReferenceError();
    },
    [currentNotes, showMessage, clearReferenceError],
  );

  const endPreview = useCallback(() => setPreviewedNoteId(null), []);
  const noteDeleted = useCallback(
    (id: number) => setPreviewedNoteId((current) => (current === id ? null : current)),
    [],
  );

  return { previewedNoteId, insertReferenceToNote, openNoteReference, endPreview, noteDeleted };
}
