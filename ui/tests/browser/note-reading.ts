// How the program reads a note for the list and the search, for the test
// doubles that stand in for it: the plain-text reading, the summary's excerpt,
// and the search rule (title, a line feed and the plain text, lowercased, one
// contiguous match of the lowercased query).
import { JSDOM } from 'jsdom';
import { contentToPlainText } from '../../src/content/content';
import type { Note, NoteSummary } from '../../src/native/commands';
import { excerptOf } from '../../src/shared/noteText';

// The reading parses content with the DOMParser a page has; Node has none.
globalThis.DOMParser ??= new JSDOM('').window.DOMParser;

// Parsing in jsdom is slow; a long list repeats few contents.
const readings = new Map<string, string>();

export function plainText(content: string): string {
  let text = readings.get(content);
  if (text === undefined) {
    text = contentToPlainText(content);
    readings.set(content, text);
  }
  return text;
}

export function summaryOfNote(note: Note): NoteSummary {
  return {
    id: note.id,
    title: note.title,
    excerpt: excerptOf(plainText(note.content)),
    createdAt: note.createdAt,
    updatedAt: note.updatedAt,
  };
}

/** Whether the note matches the query the page sent (already trimmed by the page). */
export function matchesQuery(note: Pick<Note, 'title' | 'content'>, query: string): boolean {
  return `${note.title}\n${plainText(note.content)}`.toLowerCase().includes(query.toLowerCase());
}
