// The open note and its draft: what is typed, what was last saved, when the
// next save runs and how the footer reports it.
//
// The draft, the snapshot and the open note are mirrored in refs that change
// in the same turn as the event that changes them, so a save started right
// after a change (the blur that follows typing, a flush before quitting) sends
// the newest text without waiting for a render.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { invoke, type Note } from '../native/commands';
import { expectNote } from './validate';

export type SaveStatus = 'idle' | 'saving' | 'saved' | 'error';

export const AUTOSAVE_DELAY_MS = 2000;
/** The longest the oldest unsaved change waits for its save, however steadily typing goes on. */
export const AUTOSAVE_MAX_WAIT_MS = 2000;
export const SAVE_FAILED = '自动保存失败。';

export interface Draft {
  title: string;
  content: string;
}

export interface Snapshot extends Draft {
  id: number;
}

const EMPTY_DRAFT: Draft = { title: '', content: '' };

/** Whether the draft of the open note differs from what was last saved of it. */
export function hasUnsavedEdits(open: Note | null, snapshot: Snapshot | null, draft: Draft): boolean {
  return (
    open !== null &&
    snapshot !== null &&
    snapshot.id === open.id &&
    (draft.title !== snapshot.title || draft.content !== snapshot.content)
  );
}

/** The status pill's text and colour class. */
export function savePill(status: SaveStatus, unsaved: boolean): { text: string; tone: 'good' | 'warm' | 'danger' } {
  if (status === 'saving') return { text: '正在保存', tone: 'warm' };
  if (status === 'error') return { text: '保存失败', tone: 'danger' };
  if (unsaved) return { text: '等待保存', tone: 'good' };
  return { text: '已保存', tone: 'good' };
}

/**
 * Milliseconds from `now` until the next autosave: the pause after the latest
 * change, cut short so that the save starts at the latest AUTOSAVE_MAX_WAIT_MS
 * after the oldest change not yet sent (`firstUnsavedAt`); 0 once that is due.
 * Without the cut, someone who never pauses for two seconds is never saved.
 */
export function autosaveDelay(now: number, firstUnsavedAt: number): number {
  const untilDeadline = firstUnsavedAt + AUTOSAVE_MAX_WAIT_MS - now;
  return Math.max(0, Math.min(AUTOSAVE_DELAY_MS, untilDeadline));
}

export interface EditingHooks {
  /** Runs whenever a note (or none) is opened. */
  onSelect(): void;
  /** A save came back: the list takes the returned note. */
  onSaved(note: Note): void;
  onSaveFailed(error: unknown): void;
  clearReferenceError(): void;
}

export interface Editing {
  openNote: Note | null;
  draft: Draft;
  status: SaveStatus;
  unsaved: boolean;
  /** The open note as of this moment, ahead of any render. */
  currentNote(): Note | null;
  /** Whether the open note has edits not yet saved, as of this moment. */
  hasUnsavedEditsNow(): boolean;
  selectNote(note: Note | null): void;
  saveOpenNote(force?: boolean): Promise<Note | null>;
  /** Saves now if there are unsaved edits; true when nothing is left unsaved. */
  flushOpenNote(): Promise<boolean>;
  changeTitle(title: string): void;
  changeContent(content: string): void;
  /** The title field or the editor lost focus: save at once, changed or not. */
  leaveField(): void;
}

export function useEditing(hooks: EditingHooks): Editing {
  const [openNote, setOpenNoteState] = useState<Note | null>(null);
  const [draft, setDraftState] = useState<Draft>(EMPTY_DRAFT);
  const [snapshot, setSnapshotState] = useState<Snapshot | null>(null);
  const [status, setStatus] = useState<SaveStatus>('idle');

  const openRef = useRef<Note | null>(null);
  const draftRef = useRef<Draft>(EMPTY_DRAFT);
  const snapshotRef = useRef<Snapshot | null>(null);
  const saveCounter = useRef(0);
  // When the oldest change that no save has sent yet was made; null when none waits.
  const firstUnsavedAt = useRef<number | null>(null);
  const hooksRef = useRef(hooks);
  useLayoutEffect(() => {
    hooksRef.current = hooks;
  });

  const setOpen = (note: Note | null) => {
    openRef.current = note;
    setOpenNoteState(note);
  };
  const setDraft = (next: Draft) => {
    draftRef.current = next;
    setDraftState(next);
  };
  const setSnapshot = (next: Snapshot | null) => {
    snapshotRef.current = next;
    setSnapshotState(next);
  };

  const selectNote = useCallback((note: Note | null) => {
    firstUnsavedAt.current = null;
    setOpen(note);
    hooksRef.current.onSelect();
    hooksRef.current.clearReferenceError();
    setDraft(note ? { title: note.title, content: note.content } : EMPTY_DRAFT);
    setSnapshot(note ? { id: note.id, title: note.title, content: note.content } : null);
    setStatus(note ? 'saved' : 'idle');
  }, []);

  const saveOpenNote = useCallback(async (force = false): Promise<Note | null> => {
    const open = openRef.current;
    if (!open) return null;
    const { title, content } = draftRef.current;
    const snap = snapshotRef.current;
    if (!force && snap?.id === open.id && snap.title === title && snap.content === content) return open;
    const ticket = ++saveCounter.current;
    // This save carries every change made so far; later ones start a new wait.
    firstUnsavedAt.current = null;
    setStatus('saving');
    let saved: Note;
    try {
      saved = expectNote(await invoke('save_note', { id: open.id, title, content }), 'save_note');
    } catch (error) {
      // Every failure shows, even one that a later save has overtaken.
      setStatus('error');
      hooksRef.current.onSaveFailed(error);
      return null;
    }
    if (ticket === saveCounter.current) {
      if (openRef.current?.id === saved.id) {
        setSnapshot({ id: saved.id, title: saved.title, content: saved.content });
        setOpen(saved);
      }
      hooksRef.current.onSaved(saved);
      setStatus('saved');
    }
    return saved;
  }, []);

  const flushOpenNote = useCallback(async (): Promise<boolean> => {
    if (!hasUnsavedEdits(openRef.current, snapshotRef.current, draftRef.current)) return true;
    return (await saveOpenNote(true)) !== null;
  }, [saveOpenNote]);

  const noteChange = () => {
    firstUnsavedAt.current ??= Date.now();
  };

  const changeTitle = useCallback((title: string) => {
    noteChange();
    hooksRef.current.clearReferenceError();
    setDraft({ ...draftRef.current, title });
    setStatus('idle');
  }, []);

  const changeContent = useCallback((content: string) => {
    noteChange();
    hooksRef.current.clearReferenceError();
    setDraft({ ...draftRef.current, content });
    setStatus('idle');
  }, []);

  const leaveField = useCallback(() => {
    void saveOpenNote(true);
  }, [saveOpenNote]);

  const currentNote = useCallback(() => openRef.current, []);
  const hasUnsavedEditsNow = useCallback(
    () => hasUnsavedEdits(openRef.current, snapshotRef.current, draftRef.current),
    [],
  );

  const unsaved = hasUnsavedEdits(openNote, snapshot, draft);

  // A save follows two seconds after the last change; every change, and every
  // newly opened or saved note, starts the wait again, but never beyond two
  // seconds after the oldest change still waiting.
  useEffect(() => {
    if (!unsaved) {
      firstUnsavedAt.current = null;
      return;
    }
    const now = Date.now();
    // Edits left by a failed save wait afresh from their next change.
    firstUnsavedAt.current ??= now;
    const timer = window.setTimeout(() => void saveOpenNote(false), autosaveDelay(now, firstUnsavedAt.current));
    return () => window.clearTimeout(timer);
  }, [draft.title, draft.content, openNote, unsaved, saveOpenNote]);

  return {
    openNote,
    draft,
    status,
    unsaved,
    currentNote,
    hasUnsavedEditsNow,
    selectNote,
    saveOpenNote,
    flushOpenNote,
    changeTitle,
    changeContent,
    leaveField,
  };
}
