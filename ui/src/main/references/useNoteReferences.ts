// Note references in the main window: inserting one into the open note from a
// note card, following one from the editor into the preview window, and keeping
// that window in step with the previewed note until the preview ends.
//
// The preview ends whenever the previewed note becomes none: another note is
// opened, the previewed note is deleted, the preview page closes itself (the
// open flag in storage turns "0") or asks to be closed, or the main window is
// hidden (not merely minimised), which destroys the preview window from the
// program's side.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, type Note, type NoteSummary } from '../../native/commands';
import { currentWindow } from '../../native/shell';
import { NOTE_PREVIEW_OPEN_KEY, notePreviewPayloadText, onNotePreviewCloseRequest } from '../../preview';
import { noteReferenceLabel } from '../../shared/noteText';
import { expectNote } from '../validate';
import type { Theme } from '../settings';
import { buildPreviewPayload } from '../../preview/previewPayload';
import { PreviewQueue } from '../../preview/previewQueue';

export const OPEN_A_NOTE_FIRST = '请先打开一条笔记，再插入引用。';
export const REFERENCED_NOTE_MISSING = '引用的笔记不存在，可能已被删除。';

/** What the page needs of the editor to insert a reference. */
export interface ReferenceTarget {
  insertNoteReference(id: number, label: string): void;
}

/** The page's side of references; the functions are expected to keep their identity across renders. */
export interface NoteReferencesInput {
  /** The list as rendered; the preview follows it. */
  notes: readonly NoteSummary[];
  numbers: ReadonlyMap<number, number>;
  theme: Theme;
  /** The open note as of this moment. */
  currentNote(): Note | null;
  /** The list as of this moment, ahead of any render. */
  currentNotes(): readonly NoteSummary[];
  /** The editor, or null while none is shown. */
  editor(): ReferenceTarget | null;
  showMessage(message: string): void;
  clearReferenceError(): void;
}

export interface NoteReferences {
  previewedNoteId: number | null;
  /** The reference button of a note card. */
  insertReferenceToNote(note: NoteSummary): void;
  /** The editor followed a link to the note with this id. */
  openNoteReference(id: number): void;
  /** The preview ends: another note was opened (or none). */
  endPreview(): void;
  /** A note was deleted: its preview, if any, ends. */
  noteDeleted(id: number): void;
}

interface PreviewTarget {
  id: number | null;
  /**
   * Raised by every followed reference. Following a reference always hands the
   * payload over, even an unchanged one: the window may have gone without the
   * page hearing of it, and the opener itself only shows an open window again
   * when nothing changed.
   */
  follow: number;
}

export function useNoteReferences(input: NoteReferencesInput): NoteReferences {
  const { notes, numbers, theme, currentNote, currentNotes, editor, showMessage, clearReferenceError } = input;
  const [target, setTarget] = useState<PreviewTarget>({ id: null, follow: 0 });
  const [queue] = useState(() => new PreviewQueue());
  // JSON text of the payload last handed to the opener, or null.
  const lastText = useRef<string | null>(null);
  const handledFollow = useRef(0);
  // A followed reference whose payload has not been handed over yet.
  const followPending = useRef(false);
  // The previewed note as last read from the program: read again once its summary changes.
  const fetched = useRef<Note | null>(null);

  const endPreview = useCallback(() => {
    setTarget((current) => (current.id === null ? current : { ...current, id: null }));
  }, []);

  const insertReferenceToNote = useCallback(
    (note: NoteSummary) => {
      const target = editor();
      if (!currentNote() || !target) {
        showMessage(OPEN_A_NOTE_FIRST);
        return;
      }
      target.insertNoteReference(note.id, noteReferenceLabel(note, numbers));
      clearReferenceError();
    },
    [currentNote, editor, numbers, showMessage, clearReferenceError],
  );

  const openNoteReference = useCallback(
    (id: number) => {
      const exists = currentNotes().some((note) => note.id === id);
      if (!exists) showMessage(REFERENCED_NOTE_MISSING);
      else clearReferenceError();
      // A missing note ends any preview; raising `follow` runs the close even
      // when nothing was previewed.
      setTarget((current) => ({ id: exists ? id : null, follow: current.follow + 1 }));
    },
    [currentNotes, showMessage, clearReferenceError],
  );

  const noteDeleted = useCallback(
    (id: number) => setTarget((current) => (current.id === id ? { ...current, id: null } : current)),
    [],
  );

  // Keeping the preview in step with the previewed note, its label and the theme.
  // The list holds summaries: the note's text is read from the program, again
  // only when its summary changed.
  useEffect(() => {
    if (handledFollow.current !== target.follow) followPending.current = true;
    handledFollow.current = target.follow;
    const summary = target.id === null ? undefined : notes.find((candidate) => candidate.id === target.id);
    if (!summary) {
      lastText.current = null;
      followPending.current = false;
      void queue.close();
      return;
    }
    let stale = false;
    const handOver = (note: Note) => {
      if (stale) return;
      fetched.current = note;
      const payload = buildPreviewPayload(note, numbers, theme);
      const text = notePreviewPayloadText(payload);
      if (text === lastText.current && !followPending.current) return;
      followPending.current = false;
      lastText.current = text;
      clearReferenceError();
      queue.open(payload).catch((error: unknown) => {
        console.error('Failed to open the note preview', error);
        // The next change hands the payload over again.
        if (lastText.current === text) lastText.current = null;
      });
    };
    const known = fetched.current;
    if (known && known.id === summary.id && known.updatedAt === summary.updatedAt && known.title === summary.title) {
      handOver(known);
    } else {
      invoke('get_note', { id: summary.id })
        .then((answer) => handOver(expectNote(answer, 'get_note')))
        .catch((error: unknown) => {
          if (!stale) console.error('Failed to read the previewed note', error);
        });
    }
    return () => {
      stale = true;
    };
  }, [target, notes, numbers, theme, queue, clearReferenceError]);

  // The other ways the preview ends, from outside this page.
  useEffect(() => {
    const ended = () => {
      clearReferenceError();
      endPreview();
    };
    const onStorage = (event: StorageEvent) => {
      // Only the preview page's own close writes "0" from another window.
      if (event.key === NOTE_PREVIEW_OPEN_KEY && event.newValue === '0') ended();
    };
    const onVisibility = () => {
      if (document.visibilityState !== 'hidden') return;
      // Hiding the main window destroys the preview window; a later save of the
      // previewed note must not bring it back uninvited. The web view says
      // "hidden" when the window is minimised too, which leaves the preview be,
      // so the program is asked whether the window is really hidden.
      currentWindow()
        .isVisible()
        .then(
          (visible) => {
            if (!visible) endPreview();
          },
          (error: unknown) => {
            console.error('Failed to ask whether the main window is hidden', error);
            endPreview();
          },
        );
    };
    window.addEventListener('storage', onStorage);
    document.addEventListener('visibilitychange', onVisibility);
    const subscription = onNotePreviewCloseRequest(ended);
    subscription.catch((error: unknown) => console.error('Failed to listen for note preview close requests', error));
    return () => {
      window.removeEventListener('storage', onStorage);
      document.removeEventListener('visibilitychange', onVisibility);
      subscription.then((stop) => stop()).catch(() => undefined);
    };
  }, [endPreview, clearReferenceError]);

  return { previewedNoteId: target.id, insertReferenceToNote, openNoteReference, endPreview, noteDeleted };
}
