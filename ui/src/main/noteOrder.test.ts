// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { Note } from '../native/commands';
import { filterNotes, firstMatching, instantOf, MatchingIds, numberNotes, putFirst, sortNotes } from './noteOrder';

const note = (id: number, createdAt: string, updatedAt = createdAt, title = '', content = ''): Note => ({
  id,
  title,
  content,
  createdAt,
  updatedAt,
});

const T1 = '2024-03-01T08:00:00+00:00';
const T2 = '2024-03-02T08:00:00.500+00:00';
const T3 = '2024-03-03T08:00:00.123456789+00:00';

describe('numberNotes', () => {
  it('numbers all notes by creation, ties by id, whatever the list order', () => {
    const numbers = numberNotes([note(9, T3), note(4, T1), note(2, T2), note(7, T1)]);
    expect([...numbers.entries()].sort((a, b) => a[1] - b[1])).toEqual([
      [4, 1],
      [7, 2],
      [2, 3],
      [9, 4],
    ]);
  });

  it('renumbers the notes created after a deleted one', () => {
    const notes = [note(1, T1), note(2, T2), note(3, T3)];
    expect(numberNotes(notes.filter((n) => n.id !== 1))).toEqual(
      new Map([
        [2, 1],
        [3, 2],
      ]),
    );
  });

  it('compares stamps as instants, not as text', () => {
    // Same instant written with and without a fraction: the id decides.
    const numbers = numberNotes([note(5, '2024-01-01T00:00:00.000+00:00'), note(3, '2024-01-01T00:00:00+00:00')]);
    expect(numbers.get(3)).toBe(1);
    expect(numbers.get(5)).toBe(2);
  });
});

describe('sortNotes', () => {
  const notes = [note(1, T1, T3), note(2, T2, T1), note(3, T2, T2), note(4, T1, T3)];

  it.each([
    ['updated', [4, 1, 3, 2]],
    ['created', [3, 2, 4, 1]],
  ] as const)('mode %s puts the newest first and the higher id first among equals', (mode, ids) => {
    expect(sortNotes(notes, mode).map((n) => n.id)).toEqual(ids);
  });

  it('keeps a list already in order, as a copy, and still moves the one note out of place', () => {
    const ordered = [note(4, T1, T3), note(1, T1, T3), note(3, T2, T2), note(2, T2, T1)];
    const copy = sortNotes(ordered, 'updated');
    expect(copy).toEqual(ordered);
    expect(copy).not.toBe(ordered);
    const late = [...ordered, note(9, T1, T3)];
    expect(sortNotes(late, 'updated').map((n) => n.id)).toEqual([9, 4, 1, 3, 2]);
  });

  it('returns a copy and sorts unreadable stamps last', () => {
    const list = [note(1, 'garbage'), note(2, T1)];
    expect(sortNotes(list, 'created').map((n) => n.id)).toEqual([2, 1]);
    expect(list.map((n) => n.id)).toEqual([1, 2]);
  });
});

describe('list helpers', () => {
  const notes = [note(1, T1, T1, 'alpha'), note(2, T2, T2, 'beta'), note(3, T3, T3, 'alphabet')];

  it('filterNotes keeps the given order, and the same list when every note matches', () => {
    const sorted = sortNotes(notes, 'updated');
    expect(filterNotes(sorted, null)).toBe(sorted);
    expect(filterNotes(sorted, new Set([1, 3, 99])).map((n) => n.id)).toEqual([3, 1]);
    expect(filterNotes(sorted, new Set())).toEqual([]);
  });

  it.each([
    ['created', new Set([1, 3]), 3],
    ['updated', new Set([2, 1]), 2],
    ['created', null, 3],
    ['created', new Set([42]), null],
  ] as const)('firstMatching in mode %s among %o picks %s', (mode, matching, expected) => {
    expect(firstMatching(notes, mode, matching)?.id ?? null).toBe(expected);
  });

  it('putFirst replaces the entry of the same id', () => {
    const saved = { ...notes[1]!, title: 'beta 2' };
    expect(putFirst(notes, saved)).toEqual([saved, notes[0], notes[2]]);
  });
});

describe('MatchingIds', () => {
  it('answers exactly the ids given, whatever their size', () => {
    const given = [3, 0, 70_000, 2 ** 40, -4, 2.5, 3];
    const ids = new MatchingIds(given);
    for (const id of [...given, 1, 2, 4, 69_999, 70_001, 2 ** 40 + 1, -3, 2, 1e9]) {
      expect(ids.has(id), String(id)).toBe(given.includes(id));
    }
    expect(new MatchingIds([]).has(0)).toBe(false);
  });
});

describe('instantOf', () => {
  // Read by hand in the store's own form; every stamp must read as the engine reads it.
  it.each([
    '2024-03-01T08:00:00+00:00',
    '2024-03-01T08:00:00Z',
    '2024-03-01T08:00:00.500+00:00',
    '2024-03-01T08:00:00.123456+00:00',
    '2024-03-01T08:00:00.999999999Z',
    '2024-02-29T23:59:59.999-05:30',
    '2000-02-29T00:00:00+14:00',
    '1969-12-31T23:59:59.001Z',
    '0001-01-01T00:00:00Z',
    '9999-12-31T23:59:59.999+23:59',
  ])('reads %s as the engine does', (stamp) => {
    expect(instantOf(stamp)).toBe(Date.parse(stamp));
  });

  it.each([
    '2023-02-29T00:00:00Z',
    '2024-04-31T00:00:00Z',
    '2024-13-01T00:00:00Z',
    '2024-03-01T24:00:00Z',
    '2024-03-01T08:00:60Z',
    '2024-03-01T08:00:00.5Z',
    '2024-03-01 08:00:00Z',
    '2024-03-01T08:00:00',
    '2024-03-01T08:00:00+0000',
    '２０２４-03-01T08:00:00Z',
    'March 1, 2024',
    '',
    'garbage',
  ])('leaves %j to the engine, unreadable as the oldest', (stamp) => {
    const engine = Date.parse(stamp);
    expect(instantOf(stamp)).toBe(Number.isNaN(engine) ? Number.NEGATIVE_INFINITY : engine);
  });

  it('agrees with the engine over many stamps of every month, fraction and offset', () => {
    let seed = 7;
    const next = (n: number) => {
      seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31;
      return seed % n;
    };
    const pad = (value: number, width: number) => String(value).padStart(width, '0');
    for (let i = 0; i < 5000; i++) {
      const fraction = ['', `.${pad(next(1000), 3)}`, `.${pad(next(1_000_000), 6)}`, `.${pad(next(1e9), 9)}`][next(4)];
      const offset = next(3) === 0 ? 'Z' : `${next(2) ? '+' : '-'}${pad(next(24), 2)}:${pad(next(60), 2)}`;
      const stamp =
        `${pad(1900 + next(250), 4)}-${pad(1 + next(12), 2)}-${pad(1 + next(31), 2)}` +
        `T${pad(next(24), 2)}:${pad(next(60), 2)}:${pad(next(60), 2)}${fraction}${offset}`;
      const engine = Date.parse(stamp);
      expect(instantOf(stamp), stamp).toBe(Number.isNaN(engine) ? Number.NEGATIVE_INFINITY : engine);
    }
  });
});
