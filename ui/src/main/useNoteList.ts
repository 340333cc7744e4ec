// The note list: fetching it, keeping it current, and what is derived from it
// (sequence numbers, reference labels, the visible notes in sort order).
//
// The list is replaced in low-priority renders and the visible list follows a
// deferred copy of the search text, so typing in the search field and in the
// editor stays ahead of re-rendering a long list.
import { startTransition, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { invoke, type Note } from '../native/commands';
import { noteReferenceLabel } from '../shared/noteText';
import { NoteFilter, numberNotes, prepareSearch, sortNotes, type SortMode } from './noteOrder';
import { retainPlainText } from '../shared/plainText';
import { expectNotes } from './validate';

export const LOAD_FAILED = '笔记加载失败。';

export interface NoteListHooks {
  /** A fetch began: the error banner is cleared. */
  onFetchStart(): void;
  /** A fetch came back with `notes` (the newest fetch only). */
  onLoaded(notes: readonly Note[]): void;
  onLoadFailed(error: unknown): void;
}

export interface NoteList {
  notes: readonly Note[];
  loading: boolean;
  searchText: string;
  /** The search text the visible list and the count answer. */
  listedSearchText: string;
  setSearchText(text: string): void;
  numbers: ReadonlyMap<number, number>;
  referenceLabels: ReadonlyMap<number, string>;
  visibleNotes: readonly Note[];
  /** The list as of this moment, ahead of any render. */
  currentNotes(): readonly Note[];
  /** The search text as of this moment, ahead of any render. */
  currentSearchText(): string;
  /** Replaces the list from its current value, as a low-priority render. */
  updateNotes(change: (notes: readonly Note[]) => readonly Note[]): void;
}

let prefetchedList: Promise<unknown> | null = null;

/**
 * Asks the program for the note list before the page's first render: the
 * answer is ready in the program and travels while React renders. The list's
 * first fetch takes it.
 */
export function prefetchNoteList(): void {
  prefetchedList = invoke('list_notes', { query: null });
  // Taken by the first fetch, which reports a failure; never unhandled meanwhile.
  prefetchedList.catch(() => {});
}

export function useNoteList(sortMode: SortMode, hooks: NoteListHooks): NoteList {
  const [notes, setNotes] = useState<readonly Note[]>([]);
  const [loading, setLoading] = useState(true);
  const [searchText, setSearchTextState] = useState('');
  const deferredSearchText = useDeferredValue(searchText);
  const notesRef = useRef<readonly Note[]>([]);
  const searchRef = useRef('');
  const latestFetch = useRef(0);
  const hooksRef = useRef(hooks);
  useLayoutEffect(() => {
    hooksRef.current = hooks;
  });

  const updateNotes = useCallback((change: (notes: readonly Note[]) => readonly Note[]) => {
    const next = change(notesRef.current);
    notesRef.current = next;
    startTransition(() => setNotes(next));
  }, []);

  const setSearchText = useCallback((text: string) => {
    searchRef.current = text;
    setSearchTextState(text);
  }, []);

  useEffect(() => {
    // Only the newest fetch counts: one overtaken by a later change of the sort
    // mode is dropped whole, its result, its failure and its end of loading.
    const ticket = ++latestFetch.current;
    setLoading(true);
    hooksRef.current.onFetchStart();
    const request = prefetchedList ?? invoke('list_notes', { query: null });
    prefetchedList = null;
    request
      .then((answer) => {
        if (ticket !== latestFetch.current) return;
        const fetched = expectNotes(answer, 'list_notes');
        notesRef.current = fetched;
        startTransition(() => {
          setNotes(fetched);
          setLoading(false);
        });
        hooksRef.current.onLoaded(fetched);
      })
      .catch((error: unknown) => {
        if (ticket !== latestFetch.current) return;
        hooksRef.current.onLoadFailed(error);
        setLoading(false);
      });
  }, [sortMode]);

  const numbers = useMemo(() => numberNotes(notes), [notes]);
  const referenceLabels = useMemo(() => {
    const labels = new Map<number, string>();
    for (const note of notes) labels.set(note.id, noteReferenceLabel(note, numbers));
    return labels;
  }, [notes, numbers]);
  const sorted = useMemo(() => sortNotes(notes, sortMode), [notes, sortMode]);
  const filter = useMemo(() => new NoteFilter(sorted), [sorted]);
  // Once every note's search text is read, filtering costs a few milliseconds
  // and the list renders only the cards in view: the result is then shown in
  // the keystroke's own render. Until then the filtering waits for a deferred
  // render, which typing can interrupt.
  const [searchReady, setSearchReady] = useState<readonly Note[] | null>(null);
  const urgent = searchReady === notes;
  const listedSearchText = urgent ? searchText : deferredSearchText;
  const visibleNotes = useMemo(() => filter.filter(listedSearchText), [filter, listedSearchText]);

  useEffect(() => {
    retainPlainText(notes.map((note) => note.content));
    return prepareSearch(notes, () => setSearchReady(notes));
  }, [notes]);

  const currentNotes = useCallback(() => notesRef.current, []);
  const currentSearchText = useCallback(() => searchRef.current, []);

  return {
    notes,
    loading,
    searchText,
    listedSearchText,
    setSearchText,
    numbers,
    referenceLabels,
    visibleNotes,
    currentNotes,
    currentSearchText,
    updateNotes,
  };
}
