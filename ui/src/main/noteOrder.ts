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

/** Which note ids a search matched: what the list is filtered by. */
export interface IdMatch {
  has(id: number): boolean;
}

/**
 * The ids a search answered, marked in an array indexed by id: a hundred
 * thousand ids are marked and looked up many times faster than a Set is built.
 * Ids the array cannot index (negative, fractional, far beyond the store's
 * count) go to a Set.
 */
export class MatchingIds implements IdMatch {
  private readonly marks: Uint8Array;
  private readonly others = new Set<number>();

  constructor(ids: readonly number[]) {
    const limit = Math.max(1024, ids.length * 64);
    let max = 0;
    for (const id of ids) if (Number.isInteger(id) && id >= 0 && id < limit && id > max) max = id;
    this.marks = new Uint8Array(max + 1);
    for (const id of ids) {
      if (Number.isInteger(id) && id >= 0 && id <= max) this.marks[id] = 1;
      else this.others.add(id);
    }
  }

  has(id: number): boolean {
    return this.marks[id] === 1 || (this.others.size > 0 && this.others.has(id));
  }
}

/** The search text as it is sent: trimmed; empty matches everything without asking. */
export function normalizeQuery(searchText: string): string {
  return searchText.trim();
}

/** The notes of an already sorted list whose ids are among `matching`, in the same order; all for none. */
export function filterNotes<T extends Stamped>(sorted: readonly T[], matching: IdMatch | null): readonly T[] {
  return matching === null ? sorted : sorted.filter((note) => matching.has(note.id));
}

/** The first note in sort order among `matching` (every note for null), if any. */
export function firstMatching<T extends Stamped>(
  notes: readonly T[],
  mode: SortMode,
  matching: IdMatch | null,
): T | null {
  return sortNotes(notes, mode).find((note) => matching === null || matching.has(note.id)) ?? null;
}

/** The list with `note` at the front and any older entry of the same id dropped. */
export function putFirst<T extends Stamped>(notes: readonly T[], note: T): T[] {
  return [note, ...notes.filter((other) => other.id !== note.id)];
}
