// Texts shown for one note: titles, labels, summaries and times.
import type { Note } from '../native/commands';
import { plainTextOf } from './plainText';

export const UNTITLED_NOTE = '未命名笔记';
export const EMPTY_SUMMARY = '开始记录你的想法、备忘或灵感。';

/** The title as typed, trimmed; else the content's plain text; else "未命名笔记". */
export function noteDisplayTitle(note: Pick<Note, 'title' | 'content'>): string {
  return note.title.trim() || plainTextOf(note.content) || UNTITLED_NOTE;
}

/** "笔记" followed by the note's sequence number, or by its id when it has none. */
export function noteLabel(id: number, numbers: ReadonlyMap<number, number>): string {
  return `笔记${numbers.get(id) ?? id}`;
}

/** What a reference to the note shows: its trimmed title, else its note label. */
export function noteReferenceLabel(note: Note, numbers: ReadonlyMap<number, number>): string {
  return note.title.trim() || noteLabel(note.id, numbers);
}

/** The card's second line: the content's plain text, or an invitation to write. */
export function noteCardSummary(note: Pick<Note, 'content'>): string {
  return plainTextOf(note.content) || EMPTY_SUMMARY;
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
