// The program's answers are checked before the page relies on their shape: a
// malformed answer is treated like a rejected command (a bare message string,
// so the user sees the action's fixed text and the console gets the detail).
import type { Note, NoteExcerpt, NoteSummary } from '../native/commands';

/** Whether a value has the shape of a stored note. */
export function isNote(value: unknown): value is Note {
  if (typeof value !== 'object' || value === null) return false;
  const note = value as Record<string, unknown>;
  return (
    typeof note.id === 'number' &&
    Number.isFinite(note.id) &&
    typeof note.title === 'string' &&
    typeof note.content === 'string' &&
    typeof note.createdAt === 'string' &&
    typeof note.updatedAt === 'string'
  );
}

/** The value as a note; throws a message naming the command when it is not one. */
export function expectNote(value: unknown, command: string): Note {
  if (!isNote(value)) throw `${command} answered something that is not a note`;
  return value;
}

/** The value as a list of notes; throws when it is not one. */
export function expectNotes(value: unknown, command: string): Note[] {
  if (!Array.isArray(value) || !value.every(isNote)) throw `${command} answered something that is not a list of notes`;
  return value;
}

/** Whether a value has the shape of a note's summary (with or without its excerpt). */
export function isNoteSummary(value: unknown): value is NoteSummary {
  if (typeof value !== 'object' || value === null) return false;
  const summary = value as Record<string, unknown>;
  return (
    typeof summary.id === 'number' &&
    Number.isFinite(summary.id) &&
    typeof summary.title === 'string' &&
    (summary.excerpt === undefined || typeof summary.excerpt === 'string') &&
    typeof summary.createdAt === 'string' &&
    typeof summary.updatedAt === 'string'
  );
}

/** The value as a list of note summaries; throws when it is not one. */
export function expectSummaries(value: unknown, command: string): NoteSummary[] {
  if (!Array.isArray(value) || !value.every(isNoteSummary)) {
    throw `${command} answered something that is not a list of note summaries`;
  }
  return value;
}

/** The value as a list of note ids; throws when it is not one. */
export function expectIds(value: unknown, command: string): number[] {
  if (!Array.isArray(value) || !value.every((id) => typeof id === 'number' && Number.isFinite(id))) {
    throw `${command} answered something that is not a list of note ids`;
  }
  return value;
}

/** The value as get_note_excerpts' answer; throws when it is not one. */
export function expectExcerpts(value: unknown, command: string): NoteExcerpt[] {
  const isExcerpt = (entry: unknown) => {
    if (typeof entry !== 'object' || entry === null) return false;
    const { id, excerpt } = entry as Record<string, unknown>;
    return typeof id === 'number' && Number.isFinite(id) && typeof excerpt === 'string';
  };
  if (!Array.isArray(value) || !value.every(isExcerpt)) {
    throw `${command} answered something that is not a list of excerpts`;
  }
  return value as NoteExcerpt[];
}
