// Ordering, numbering and filtering the note list. All pure; the list can hold
// a hundred thousand notes, so the stamps are read without the engine's date
// parser and sorted as numbers beside the list. Which notes match a search is
// the program's answer (a set of ids); the order is the page's.

/** What ordering and numbering read of a note: a whole note or its summary. */
export interface Stamped {
  id: number;
  createdAt: string;
  updatedAt: string;
}

export type SortMode = 'updated' | 'created';

/**
 * Milliseconds of a stored stamp; a stamp that cannot be read sorts as the oldest.
 * The store's own form (2024-03-01T08:00:00, a fraction of 3, 6 or 9 digits or
 * none, then Z or an offset) is read here digit by digit: ordering a hundred
 * thousand notes reads two hundred thousand stamps, and the engine's parser
 * was the slowest part of it. Anything else is the engine's to read. A
 * fraction is cut to whole milliseconds, as the engine cuts it (WebKit's
 * reads a fraction within a ten-millionth of a second of the next millisecond
 * as that millisecond: at most two notes saved a millisecond apart swap).
 */
export function instantOf(stamp: string): number {
  const value = storeStampInstant(stamp);
  if (value !== null) return value;
  const parsed = Date.parse(stamp);
  return Number.isNaN(parsed) ? Number.NEGATIVE_INFINITY : parsed;
}

/** The number written by the `count` digits at `at`, or -1. */
function digitsAt(text: string, at: number, count: number): number {
  let value = 0;
  for (let i = at; i < at + count; i++) {
    const digit = text.charCodeAt(i) - 48;
    if (!(digit >= 0 && digit <= 9)) return -1;
    value = value * 10 + digit;
  }
  return value;
}

const DAYS_IN_MONTH = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/** Days from 1970-01-01 to the given day of the proleptic Gregorian calendar. */
function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

/** The instant of a stamp in the store's own form, or null for any other text. */
function storeStampInstant(stamp: string): number | null {
  if (stamp.length < 20 || stamp.length > 35) return null;
  if (stamp[4] !== '-' || stamp[7] !== '-' || stamp[10] !== 'T' || stamp[13] !== ':' || stamp[16] !== ':') return null;
  const year = digitsAt(stamp, 0, 4);
  const month = digitsAt(stamp, 5, 2);
  const day = digitsAt(stamp, 8, 2);
  const hour = digitsAt(stamp, 11, 2);
  const minute = digitsAt(stamp, 14, 2);
  const second = digitsAt(stamp, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23) return null;
  if (minute < 0 || minute > 59 || second < 0 || second > 59) return null;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  if (day > (month === 2 && !leap ? 28 : DAYS_IN_MONTH[month - 1]!)) return null;
  let at = 19;
  let millis = 0;
  if (stamp[at] === '.') {
    const first = at + 1;
    at = first;
    while (at < stamp.length && digitsAt(stamp, at, 1) >= 0) at++;
    if (at - first !== 3 && at - first !== 6 && at - first !== 9) return null;
    millis = digitsAt(stamp, first, 3);
  }
  let offsetMinutes = 0;
  if (stamp[at] === '+' || stamp[at] === '-') {
    if (at + 6 !== stamp.length || stamp[at + 3] !== ':') return null;
    const hours = digitsAt(stamp, at + 1, 2);
    const minutes = digitsAt(stamp, at + 4, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return null;
    offsetMinutes = (stamp[at] === '-' ? -1 : 1) * (hours * 60 + minutes);
  } else if (stamp[at] !== 'Z' || at + 1 !== stamp.length) {
    return null;
  }
  const days = daysFromCivil(year, month, day);
  return days * 86_400_000 + ((hour * 60 + minute - offsetMinutes) * 60 + second) * 1000 + millis;
}

/** The instants of the notes' `key` stamps, in list order. */
function instantsOf(notes: readonly Stamped[], key: 'createdAt' | 'updatedAt'): Float64Array {
  const at = new Float64Array(notes.length);
  for (let i = 0; i < notes.length; i++) at[i] = instantOf(notes[i]![key]);
  return at;
}

/** A sorted copy, newest first by the mode's stamp; equal stamps put the higher id first. */
export function sortNotes<T extends Stamped>(notes: readonly T[], mode: SortMode): T[] {
  const at = instantsOf(notes, mode === 'created' ? 'createdAt' : 'updatedAt');
  const before = (a: number, b: number) => (at[a] === at[b] ? notes[b]!.id - notes[a]!.id : at[a]! < at[b]! ? 1 : -1);
  // The program lists the notes newest update first: that order is only checked.
  let sorted = true;
  for (let i = 1; i < notes.length && sorted; i++) sorted = before(i - 1, i) < 0;
  if (sorted) return notes.slice();
  const order = Array.from(notes.keys());
  order.sort(before);
  return order.map((index) => notes[index]!);
}

/**
 * Sequence numbers from 1 over all notes ordered by creation, ties by id. They
 * are never stored: deleting a note renumbers every note created after it.
 */
export function numberNotes(notes: readonly Stamped[]): Map<number, number> {
  const at = instantsOf(notes, 'createdAt');
  const order = Array.from(notes.keys());
  order.sort((a, b) => (at[a] === at[b] ? notes[a]!.id - notes[b]!.id : at[a]! < at[b]! ? -1 : 1));
  const numbers = new Map<number, number>();
  order.forEach((index, position) => numbers.set(notes[index]!.id, position + 1));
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

/** The first note in sort order among `matching` (every note for null), if any: one pass, no sort. */
export function firstMatching<T extends Stamped>(
  notes: readonly T[],
  mode: SortMode,
  matching: IdMatch | null,
): T | null {
  const key = mode === 'created' ? 'createdAt' : 'updatedAt';
  let first: T | null = null;
  let firstAt = 0;
  for (const note of notes) {
    if (matching !== null && !matching.has(note.id)) continue;
    const at = instantOf(note[key]);
    if (first === null || at > firstAt || (at === firstAt && note.id > first.id)) {
      first = note;
      firstAt = at;
    }
  }
  return first;
}

/** The list with `note` at the front and any older entry of the same id dropped. */
export function putFirst<T extends Stamped>(notes: readonly T[], note: T): T[] {
  return [note, ...notes.filter((other) => other.id !== note.id)];
}
