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
/** The first pause before a failed save is tried again; each failure doubles it. */
export const SAVE_RETRY_FIRST_MS = 1000;
/** The longest pause between two tries of a failed save. */
export const SAVE_RETRY_MAX_MS = 30_000;

/** The pause before the next try after `failures` failed saves in a row: 1 s, 2 s, 4 s … at most 30 s. */
export function saveRetryDelay(failures: number): number {
  return Math.min(SAVE_RETRY_MAX_MS, SAVE_RETRY_FIRST_MS * 2 ** Math.min(Math.max(failures - 1, 0), 15));
}

/**
 * The banner's text for a failed save: an error raised in the page shows its
 * own message; a store's refusal (a bare message string such as
 * "数据库正被其他程序占用" or "磁盘已满") shows after "自动保存失败：".
 */
export function saveFailureText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error.trim() !== '') return `自动保存失败：${error}`;
  return SAVE_FAILED;
}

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
  /** A save failed; it is tried again by itself (see saveRetryDelay). */
  onSaveFailed(error: unknown): void;
  /** The latest save succeeded after failures: what reported them can go. */
  onSaveRecovered(): void;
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
  /**
   * Reads the note with this id from the program and opens it (none for
   * null). Answers false when a later opening overtook it; rejects when the
   * program could not give the note.
   */
  openNoteById(id: number | null): Promise<boolean>;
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
  // Raised by every opening: a note read for an older one is not shown.
  const openCounter = useRef(0);
  // Failed saves since the last success, and the timer of the next try.
  const failures = useRef(0);
  const retryTimer = useRef<number | undefined>(undefined);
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

  const cancelRetry = () => {
    window.clearTimeout(retryTimer.current);
    retryTimer.current = undefined;
  };

  const selectNote = useCallback((note: Note | null) => {
    ++openCounter.current;
    firstUnsavedAt.current = null;
    cancelRetry();
    failures.current = 0;
    setOpen(note);
    hooksRef.current.onSelect();
    hooksRef.current.clearReferenceError();
    setDraft(note ? { title: note.title, content: note.content } : EMPTY_DRAFT);
    setSnapshot(note ? { id: note.id, title: note.title, content: note.content } : null);
    setStatus(note ? 'saved' : 'idle');
  }, []);

  const openNoteById = useCallback(
    async (id: number | null): Promise<boolean> => {
      const ticket = ++openCounter.current;
      if (id === null) {
        selectNote(null);
        return true;
      }
      let note: Note;
      try {
        note = expectNote(await invoke('get_note', { id }), 'get_note');
      } catch (error) {
        if (ticket !== openCounter.current) return false;
        throw error;
      }
      if (ticket !== openCounter.current) return false;
      selectNote(note);
      return true;
    },
    [selectNote],
  );

  const saveOpenNote = useCallback(async function saveOpenNote(force = false): Promise<Note | null> {
    const open = openRef.current;
    if (!open) return null;
    const { title, content } = draftRef.current;
    const snap = snapshotRef.current;
    if (!force && snap?.id === open.id && snap.title === title && snap.content === content) return open;
    const ticket = ++saveCounter.current;
    // This save carries every change made so far; later ones start a new wait.
    firstUnsavedAt.current = null;
    // It also carries whatever a pending retry would have sent.
    cancelRetry();
    // While saves keep failing the pill says so, through the tries as well.
    setStatus(failures.current > 0 ? 'error' : 'saving');
    let saved: Note;
    try {
      saved = expectNote(await invoke('save_note', { id: open.id, title, content }), 'save_note');
    } catch (error) {
      // Every failure shows, even one that a later save has overtaken.
      setStatus('error');
      hooksRef.current.onSaveFailed(error);
      if (ticket === saveCounter.current && openRef.current?.id === open.id) {
        // Tried again until it succeeds; each try sends the draft as it is then.
        failures.current += 1;
        cancelRetry();
        retryTimer.current = window.setTimeout(() => {
          retryTimer.current = undefined;
          void saveOpenNote(true);
        }, saveRetryDelay(failures.current));
      }
      return null;
    }
    if (ticket === saveCounter.current) {
      if (openRef.current?.id === saved.id) {
        setSnapshot({ id: saved.id, title: saved.title, content: saved.content });
        setOpen(saved);
      }
      hooksRef.current.onSaved(saved);
      setStatus('saved');
      if (failures.current > 0) {
        failures.current = 0;
        hooksRef.current.onSaveRecovered();
      }
    }
    return saved;
  }, []);
  useEffect(() => cancelRetry, []);

  const flushOpenNote = useCallback(async (): Promise<boolean> => {
    if (!hasUnsavedEdits(openRef.current, snapshotRef.current, draftRef.current)) return true;
    return (await saveOpenNote(true)) !== null;
  }, [saveOpenNote]);

  const noteChange = () => {
    firstUnsavedAt.current ??= Date.now();
  };

  // A change waits for its save, unless saves are failing: then the pill
  // keeps saying so until one succeeds.
  const changeTitle = useCallback((title: string) => {
    noteChange();
    hooksRef.current.clearReferenceError();
    setDraft({ ...draftRef.current, title });
    setStatus(failures.current > 0 ? 'error' : 'idle');
  }, []);

  const changeContent = useCallback((content: string) => {
    noteChange();
    hooksRef.current.clearReferenceError();
    setDraft({ ...draftRef.current, content });
    setStatus(failures.current > 0 ? 'error' : 'idle');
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
    openNoteById,
    saveOpenNote,
    flushOpenNote,
    changeTitle,
    changeContent,
    leaveField,
  };
}
