// @vitest-environment jsdom
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { contentToPlainText } from '../content/content';
import type { Note } from '../native/commands';
import {
  characterCount,
  excerptOf,
  formatNoteTime,
  noteCardSummary,
  noteDisplayTitle,
  noteLabel,
  noteReferenceLabel,
  summaryOf,
} from './noteText';

const note = (title: string, content: string, id = 7): Note => ({
  id,
  title,
  content,
  createdAt: '2024-01-01T00:00:00+00:00',
  updatedAt: '2024-01-01T00:00:00+00:00',
});

describe('texts of a note', () => {
  it.each([
    ['  Title  ', '<p>body</p>', 'Title'],
    ['   ', '<p>first</p><p>second</p>', 'firstsecond'],
    ['', '<p></p>', '未命名笔记'],
    ['', '', '未命名笔记'],
    ['', '<p><img class="editor-image" data-image-name="a.png" alt="shot.png"></p>', 'shot.png'],
  ])('display title of %j / %j is %j', (title, content, expected) => {
    expect(noteDisplayTitle(note(title, content))).toBe(expected);
  });

  it('labels fall back to the id where a note has no number', () => {
    const numbers = new Map([[7, 3]]);
    expect(noteLabel(7, numbers)).toBe('笔记3');
    expect(noteLabel(8, numbers)).toBe('笔记8');
    expect(noteReferenceLabel(note('  Plan ', ''), numbers)).toBe('Plan');
    expect(noteReferenceLabel(note('  ', '<p>body</p>'), numbers)).toBe('笔记3');
  });

  it('summarises the content, or invites writing', () => {
    expect(noteCardSummary(summaryOf(note('', '<p>a</p><p> b </p>')))).toBe('a b');
    expect(noteCardSummary(summaryOf(note('t', '<p> </p>')))).toBe('开始记录你的想法、备忘或灵感。');
  });

  it('a summary keeps the stamps and cuts the text at 120 code points', () => {
    const whole = { ...note('  Plan ', '<p>x</p>', 3), createdAt: 'c', updatedAt: 'u' };
    expect(summaryOf(whole)).toEqual({ id: 3, title: '  Plan ', excerpt: 'x', createdAt: 'c', updatedAt: 'u' });
    const cases: [string, string][] = [
      ['a'.repeat(120), 'a'.repeat(120)],
      ['a'.repeat(121), `${'a'.repeat(120)}…`],
      // Code points, not UTF-16 units: a character beyond the basic plane is one.
      ['😀'.repeat(121), `${'😀'.repeat(120)}…`],
      ['记'.repeat(119) + '😀', '记'.repeat(119) + '😀'],
      ['', ''],
    ];
    for (const [plain, excerpt] of cases) expect(excerptOf(plain), plain).toBe(excerpt);
    // The summary's display title falls back to the excerpt as the note's does to its text.
    expect(noteDisplayTitle(summaryOf(note(' ', '<p>body</p>')))).toBe('body');
    expect(noteDisplayTitle(summaryOf(note(' ', '')))).toBe('未命名笔记');
  });

  it('counts the trimmed title and the content without white space', () => {
    expect(characterCount(' ab', '<p>c d</p>', contentToPlainText)).toBe(4);
    expect(characterCount('😀', '', contentToPlainText)).toBe(2); // UTF-16 code units
  });
});

describe('formatNoteTime', () => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'Asia/Shanghai';
  });
  afterAll(() => {
    process.env.TZ = saved;
  });

  it.each([
    ['2024-03-05T16:04:59.999+00:00', '2024/03/06  00:04'],
    ['0999-01-02T03:04:00+00:00', '0999/01/02  11:09'],
    ['not a time', 'not a time'],
  ])('%s reads %s in local time', (stamp, expected) => {
    expect(formatNoteTime(stamp)).toBe(expected);
  });
});
