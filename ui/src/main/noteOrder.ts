// Ordering, numbering and searching the note list. All pure; the list can hold
// tens of thousands of notes, so per-note work that does not depend on the
// query or the mode is cached on the note object (a saved note is a new object).
import type { Note } from '../native/commands';
import { plainTextOf } from '../shared/plainText';

export type SortMode = 'updated' | 'created';

interface Instants {
  created: number;
  updated: number;
}

const instantsCache = new WeakMap<Note, Instants>();

/** Milliseconds of a stored stamp; a stamp that cannot be read sorts as the oldest. */
export function instantOf(stamp: string): number {
  const value = Date.parse(stamp);
  return Number.isNaN(value) ? Number.NEGATIVE_INFINITY : value;
}

function instants(note: Note): Instants {
  let value = instantsCache.get(note);
  if (!value) {
    value = { created: instantOf(note.createdAt), updated: instantOf(note.updatedAt) };
    instantsCache.set(note, value);
  }
  return value;
}

/** A sorted copy, newest first by the mode's stamp; equal stamps put the higher id first. */
export function sortNotes(notes: readonly Note[], mode: SortMode): Note[] {
  const key = mode === 'created' ? 'created' : 'updated';
  return notes
    .map((note) => ({ note, at: instants(note)[key] }))
    .sort((a, b) => (a.at === b.at ? b.note.id - a.note.id : a.at < b.at ? 1 : -1))
    .map((entry) => entry.note);
}

/**
 * Sequence numbers from 1 over all notes ordered by creation, ties by id. They
 * are never stored: deleting a note renumbers every note created after it.
 */
export function numberNotes(notes: readonly Note[]): Map<number, number> {
  const ordered = notes
    .map((note) => ({ id: note.id, at: instants(note).created }))
    .sort((a, b) => (a.at === b.at ? a.id - b.id : a.at < b.at ? -1 : 1));
  const numbers = new Map<number, number>();
  ordered.forEach((entry, index) => numbers.set(entry.id, index + 1));
  return numbers;
}

const haystackCache = new WeakMap<Note, string>();

function haystack(note: Note): string {
  let text = haystackCache.get(note);
  if (text === undefined) {
    // The line feed keeps a query from matching across the end of the title.
    text = `${note.title}\n${plainTextOf(note.content)}`.toLowerCase();
    haystackCache.set(note, text);
  }
  return text;
}

/** The search text as it is compared: trimmed and lower-cased; empty matches everything. */
export function normalizeQuery(searchText: string): string {
  return searchText.trim().toLowerCase();
}

/** Whether the note matches a query already passed through normalizeQuery. */
export function noteMatchesQuery(note: Note, query: string): boolean {
  return query === '' || haystack(note).includes(query);
}

/** Whether the note's title or content holds the search text, ignoring case. */
export function noteMatchesSearch(note: Note, searchText: string): boolean {
  return noteMatchesQuery(note, normalizeQuery(searchText));
}

/** The notes of an already sorted list that match the search text, in the same order. */
export function filterNotes(sorted: readonly Note[], searchText: string): readonly Note[] {
  const query = normalizeQuery(searchText);
  return query === '' ? sorted : sorted.filter((note) => noteMatchesQuery(note, query));
}

const REMEMBERED_QUERIES = 48;

/**
 * Filters one sorted list for the successive texts of the search field. A note
 * that matches a query matches every part of it, so a query is answered from
 * the smallest earlier result whose query it contains (typing on narrows the
 * previous result instead of reading every note again), and a query met before
 * (deleting back) is answered at once.
 */
export class NoteFilter {
  private readonly results = new Map<string, readonly Note[]>();

  constructor(private readonly sorted: readonly Note[]) {}

  filter(searchText: string): readonly Note[] {
    const query = normalizeQuery(searchText);
    if (query === '') return this.sorted;
    const known = this.results.get(query);
    if (known) return known;
    let base = this.sorted;
    for (const [earlier, result] of this.results) {
      if (result.length < base.length && query.includes(earlier)) base = result;
    }
    const result = base.filter((note) => noteMatchesQuery(note, query));
    this.results.set(query, result);
    if (this.results.size > REMEMBERED_QUERIES) this.results.delete(this.results.keys().next().value!);
    return result;
  }
}

/**
 * Reads the search text of every note ahead of the first search, in slices of
 * a few milliseconds between which the page handles input and paints, so the
 * first keystroke in the search field does not have to parse every note's
 * content. Calls `onReady` once every note's text is read. Returns a function
 * that stops it.
 */
export function prepareSearch(notes: readonly Note[], onReady: () => void = () => {}): () => void {
  let index = 0;
  let timer = 0;
  const slice = () => {
    const until = performance.now() + 6;
    while (index < notes.length && performance.now() < until) haystack(notes[index++]!);
    if (index < notes.length) timer = window.setTimeout(slice, 0);
    else onReady();
  };
  timer = window.setTimeout(slice, 0);
  return () => window.clearTimeout(timer);
}

/** The first note in sort order that matches the search text, if any. */
export function firstMatching(notes: readonly Note[], mode: SortMode, searchText: string): Note | null {
  const query = normalizeQuery(searchText);
  return sortNotes(notes, mode).find((note) => noteMatchesQuery(note, query)) ?? null;
}

/** The list with `note` at the front and any older entry of the same id dropped. */
export function putFirst(notes: readonly Note[], note: Note): Note[] {
  return [note, ...notes.filter((other) => other.id !== note.id)];
}
