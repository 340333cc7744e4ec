// The note list: fetching the notes' summaries, keeping them current, asking
// the program which notes match the search, and what is derived from the list
// (sequence numbers, reference labels, the visible notes in sort order).
//
// The list holds summaries only (title, excerpt, stamps): the open note's
// content is fetched on its own. The program sends the excerpts of the first
// cards only; the others are asked for when their cards come into view, and
// kept (see ListedExcerpts). The list is replaced in low-priority renders,
// so typing in the search field and in the editor stays ahead of re-rendering
// a long list; a search answer arrives after the keystroke's render.
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { invoke, type NoteSummary } from '../native/commands';
import { MAX_EXCERPT_IDS, fetchedExcerpt, type ExcerptCache, type ListedExcerpts } from './listedExcerpts';
import { noteReferenceLabel } from '../shared/noteText';
import {
  filterNotes,
  MatchingIds,
  normalizeQuery,
  numberNotes,
  sortNotes,
  type IdMatch,
  type SortMode,
} from './noteOrder';
import { expectExcerpts, expectIds, expectSummaries } from './validate';

export const LOAD_FAILED = '笔记加载失败。';
export const SEARCH_FAILED = '搜索失败。';

export interface NoteListHooks {
  /** A fetch began: the error banner is cleared. */
  onFetchStart(): void;
  /** A fetch came back with `notes` (the newest fetch only). */
  onLoaded(notes: readonly NoteSummary[]): void;
  onLoadFailed(error: unknown): void;
  /** The program could not answer the newest search; the list keeps what it showed. */
  onSearchFailed(error: unknown): void;
}

export interface NoteList {
  notes: readonly NoteSummary[];
  loading: boolean;
  searchText: string;
  /** The search text the visible list and the count answer. */
  listedSearchText: string;
  setSearchText(text: string): void;
  numbers: ReadonlyMap<number, number>;
  referenceLabels: ReadonlyMap<number, string>;
  visibleNotes: readonly NoteSummary[];
  /** The list as of this moment, ahead of any render. */
  currentNotes(): readonly NoteSummary[];
  /** The search text as of this moment, ahead of any render. */
  currentSearchText(): string;
  /**
   * The ids matching the search text as of this moment; null when every note
   * does (no search) or the program has not answered the search yet.
   */
  currentMatching(): IdMatch | null;
  /** Replaces the list from its current value, as a low-priority render. */
  updateNotes(change: (notes: readonly NoteSummary[]) => readonly NoteSummary[]): void;
  /** The excerpts of the cards whose summary came without one. */
  excerpts: ListedExcerpts;
}

/** The program's answer to one search: the query sent, the field's text then, the matching ids. */
interface SearchAnswer {
  query: string;
  text: string;
  ids: IdMatch;
}

let prefetchedList: Promise<unknown> | null = null;

/**
 * Asks the program for the note list before the page's first render: the
 * answer is ready in the program and travels while React renders. The list's
 * first fetch takes it.
 */
export function prefetchNoteList(): void {
  prefetchedList = invoke('list_note_summaries');
  // Taken by the first fetch, which reports a failure; never unhandled meanwhile.
  prefetchedList.catch(() => {});
}

export function useNoteList(sortMode: SortMode, hooks: NoteListHooks): NoteList {
  const [notes, setNotes] = useState<readonly NoteSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [searchText, setSearchTextState] = useState('');
  const [answer, setAnswer] = useState<SearchAnswer | null>(null);
  const notesRef = useRef<readonly NoteSummary[]>([]);
  const searchRef = useRef('');
  const answerRef = useRef<SearchAnswer | null>(null);
  const latestFetch = useRef(0);
  const latestSearch = useRef(0);
  const hooksRef = useRef(hooks);
  useLayoutEffect(() => {
    hooksRef.current = hooks;
  });

  // Excerpts fetched for summaries that came without one. Each is kept with
  // the stamp of the summary it was asked for: a summary with another stamp
  // (the note changed since) asks again.
  const [excerptCache, setExcerptCache] = useState<ExcerptCache>(() => new Map());
  const asked = useRef(new Set<string>());
  const waiting = useRef(new Map<number, NoteSummary>());
  const flushQueued = useRef(false);

  const requestExcerpts = useCallback((wanted: readonly NoteSummary[]) => {
    for (const note of wanted) {
      const key = `${note.id}@${note.updatedAt}`;
      if (note.excerpt !== undefined || asked.current.has(key)) continue;
      asked.current.add(key);
      waiting.current.set(note.id, note);
    }
    if (waiting.current.size === 0 || flushQueued.current) return;
    // The cards of one render burst (a scroll, a new search answer) are asked
    // for together, once the burst is over.
    flushQueued.current = true;
    setTimeout(() => {
      flushQueued.current = false;
      const batch = [...waiting.current.values()];
      waiting.current.clear();
      for (let start = 0; start < batch.length; start += MAX_EXCERPT_IDS) {
        const part = batch.slice(start, start + MAX_EXCERPT_IDS);
        invoke('get_note_excerpts', { ids: part.map((note) => note.id) })
          .then((value) => {
            const answered = expectExcerpts(value, 'get_note_excerpts');
            if (answered.length === 0) return;
            const stampOf = new Map(part.map((note) => [note.id, note.updatedAt]));
            setExcerptCache((cache) => {
              const next = new Map(cache);
              for (const { id, excerpt } of answered) {
                const updatedAt = stampOf.get(id);
                if (updatedAt !== undefined) next.set(id, { updatedAt, excerpt });
              }
              return next;
            });
          })
          .catch((error: unknown) => {
            // Asked again when the cards are next rendered.
            for (const note of part) asked.current.delete(`${note.id}@${note.updatedAt}`);
            console.error('get_note_excerpts failed', error);
          });
      }
    }, 0);
  }, []);

  const excerpts = useMemo<ListedExcerpts>(
    () => ({ of: (note) => fetchedExcerpt(note, excerptCache), request: requestExcerpts }),
    [excerptCache, requestExcerpts],
  );

  const updateNotes = useCallback((change: (notes: readonly NoteSummary[]) => readonly NoteSummary[]) => {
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
    const request = prefetchedList ?? invoke('list_note_summaries');
    prefetchedList = null;
    request
      .then((value) => {
        if (ticket !== latestFetch.current) return;
        const fetched = expectSummaries(value, 'list_note_summaries');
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

  // The program answers which notes match; asked again for every new query and
  // whenever the list changes (a saved note may match now, or no longer). Only
  // the newest question's answer is shown; until it comes, the last one stays.
  // The answer comes after the keystroke's own render, so the field never
  // waits for the list; it is rendered at once rather than as a transition,
  // which would put it a frame later: filtering is a look-up per note and the
  // list renders only the cards in view.
  const query = normalizeQuery(searchText);
  useEffect(() => {
    const ticket = ++latestSearch.current;
    if (query === '') {
      answerRef.current = null;
      setAnswer(null);
      return;
    }
    const text = searchRef.current;
    invoke('search_notes', { query })
      .then((value) => {
        if (ticket !== latestSearch.current) return;
        const next = { query, text, ids: new MatchingIds(expectIds(value, 'search_notes')) };
        answerRef.current = next;
        setAnswer(next);
      })
      .catch((error: unknown) => {
        if (ticket !== latestSearch.current) return;
        hooksRef.current.onSearchFailed(error);
      });
  }, [query, notes]);

  const numbers = useMemo(() => numberNotes(notes), [notes]);
  const referenceLabels = useMemo(() => {
    const labels = new Map<number, string>();
    for (const note of notes) labels.set(note.id, noteReferenceLabel(note, numbers));
    return labels;
  }, [notes, numbers]);
  const sorted = useMemo(() => sortNotes(notes, sortMode), [notes, sortMode]);
  // A blank field shows every note at once; otherwise the answer shown is the
  // newest one received, and the count names the text it answers.
  const shown = query === '' ? null : answer;
  const listedSearchText =
    shown === null ? (query === '' ? searchText : '') : shown.query === query ? searchText : shown.text;
  const visibleNotes = useMemo(() => filterNotes(sorted, shown?.ids ?? null), [sorted, shown]);

  const currentNotes = useCallback(() => notesRef.current, []);
  const currentSearchText = useCallback(() => searchRef.current, []);
  const currentMatching = useCallback(() => {
    const now = normalizeQuery(searchRef.current);
    const known = answerRef.current;
    return now !== '' && known?.query === now ? known.ids : null;
  }, []);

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
    currentMatching,
    updateNotes,
    excerpts,
  };
}
