// Texts shown for one note: titles, labels, summaries and times.
import type { Note, NoteSummary } from '../native/commands';
import { plainTextOf } from './plainText';

export const UNTITLED_NOTE = '未命名笔记';
export const EMPTY_SUMMARY = '开始记录你的想法、备忘或灵感。';
/** The most code points of plain text a summary keeps; a longer text is cut and ends in "…". */
export const EXCERPT_LENGTH = 120;

/** A plain-text reading cut to EXCERPT_LENGTH code points, "…" appended when cut. */
export function excerptOf(plainText: string): string {
  const points = Array.from(plainText);
  return points.length <= EXCERPT_LENGTH ? plainText : `${points.slice(0, EXCERPT_LENGTH).join('')}…`;
}

/** What the list holds of a note: the program's summary of it, made from the whole note in the page. */
export function summaryOf(note: Note): NoteSummary {
  const { id, title, createdAt, updatedAt } = note;
  return { id, title, excerpt: excerptOf(plainTextOf(note.content)), createdAt, updatedAt };
}

/**
 * The title as typed, trimmed; else the text (the whole note's, or the
 * summary's excerpt); else "未命名笔记".
 */
export function noteDisplayTitle(
  note: Pick<Note, 'title' | 'content'> | Pick<NoteSummary, 'title' | 'excerpt'>,
): string {
  const text = 'content' in note ? plainTextOf(note.content) : note.excerpt;
  return note.title.trim() || text || UNTITLED_NOTE;
}

/** "笔记" followed by the note's sequence number, or by its id when it has none. */
export function noteLabel(id: number, numbers: ReadonlyMap<number, number>): string {
  return `笔记${numbers.get(id) ?? id}`;
}

/** What a reference to the note shows: its trimmed title, else its note label. */
export function noteReferenceLabel(
  note: Pick<NoteSummary, 'id' | 'title'>,
  numbers: ReadonlyMap<number, number>,
): string {
  return note.title.trim() || noteLabel(note.id, numbers);
}

/**
 * The card's second line: the note's excerpt, or an invitation to write when
 * the note has no text. Empty while the excerpt has not arrived: the
 * invitation would claim the note is empty.
 */
export function noteCardSummary(note: Pick<NoteSummary, 'excerpt'>): string {
  if (note.excerpt === undefined) return '';
  return note.excerpt || EMPTY_SUMMARY;
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/**
 * A stored time stamp in local time as "YYYY/MM/DD  HH:mm". A stamp that cannot
 * be read is shown as it is rather than as a made-up date.
 */
export function formatNoteTime(stamp: string): string {
  const date = new Date(stamp);
  if (Number.isNaN(date.getTime())) return stamp;
  return (
    `${pad(date.getFullYear(), 4)}/${pad(date.getMonth() + 1)}/${pad(date.getDate())}` +
    `  ${pad(date.getHours())}:${pad(date.getMinutes())}`
  );
}

/** Length of the trimmed title plus the content's plain text without any white space. */
export function characterCount(title: string, content: string, plainText: (content: string) => string): number {
  return title.trim().length + plainText(content).replace(/\s/g, '').length;
}
