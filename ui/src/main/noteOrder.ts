// Ordering, numbering and filtering the note list. All pure; the list can hold
// a hundred thousand notes, so per-note work that does not depend on the mode
// is cached on the note object (a saved note is a new object). Which notes match
// a search is the program's answer (a set of ids); the order is the page's.

/** What ordering and numbering read of a note: a whole note or its summary. */
export interface Stamped {
  id: number;
  createdAt: string;
  updatedAt: string;
}

export type SortMode = 'updated' | 'created';

interface Instants {
  created: number;
  updated: number;
}

const instantsCache = new WeakMap<Stamped, Instants>();

/** Milliseconds of a stored stamp; a stamp that cannot be read sorts as the oldest. */
export function instantOf(stamp: string): number {
  const value = Date.parse(stamp);
  return Number.isNaN(value) ? Number.NEGATIVE_INFINITY : value;
}

function instants(note: Stamped): Instants {
  let value = instantsCache.get(note);
  if (!value) {
    value = { created: instantOf(note.createdAt), updated: instantOf(note.updatedAt) };
    instantsCache.set(note, value);
  }
  return value;
}

/** A sorted copy, newest first by the mode's stamp; equal stamps put the higher id first. */
export function sortNotes<T extends Stamped>(notes: readonly T[], mode: SortMode): T[] {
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
export function numberNotes(notes: readonly Stamped[]): Map<number, number> {
  const ordered = notes
    .map((note) => ({ id: note.id, at: instants(note).created }))
    .sort((a, b) => (a.at === b.at ? a.id - b.id : a.at < b.at ? -1 : 1));
  const numbers = new Map<number, number>();
  ordered.forEach((entry, index) => numbers.set(entry.id, index + 1));
  return numbers;
}

/** The search text as it is sent: trimmed; empty matches everything without asking. */
export function normalizeQuery(searchText: string): string {
  return searchText.trim();
}

/** The notes of an already sorted list whose ids are among `matching`, in the same order; all for none. */
export function filterNotes<T extends Stamped>(sorted: readonly T[], matching: ReadonlySet<number> | null): readonly T[] {
  return matching === null ? sorted : sorted.filter((note) => matching.has(note.id));
}

/** The first note in sort order among `matching` (every note for null), if any. */
export function firstMatching<T extends Stamped>(
  notes: readonly T[],
  mode: SortMode,
  matching: ReadonlySet<number> | null,
): T | null {
  return sortNotes(notes, mode).find((note) => matching === null || matching.has(note.id)) ?? null;
}

/** The list with `note` at the front and any older entry of the same id dropped. */
export function putFirst<T extends Stamped>(notes: readonly T[], note: T): T[] {
  return [note, ...notes.filter((other) => other.id !== note.id)];
}
