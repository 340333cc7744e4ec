// The record that the main window hands to the preview window, and the names
// both pages agree on. The two pages share only browser storage and the shell's
// event broadcast, so these names are the whole contract between them.
import type { Theme } from '../shared/theme';

/** Label of the one preview window. */
export const NOTE_PREVIEW_WINDOW_LABEL = 'note-preview';
/** Browser-storage key holding the payload's JSON text. */
export const NOTE_PREVIEW_PAYLOAD_KEY = 'quillmere.note-preview.payload';
/** Browser-storage key: "1" while a preview is meant to be open, "0" once it was closed. */
export const NOTE_PREVIEW_OPEN_KEY = 'quillmere.note-preview.open';
/** Event broadcast by the preview page, without data, asking the main window to close the preview. */
export const NOTE_PREVIEW_CLOSE_REQUEST_EVENT = 'note-preview-close-request';

/** One note as the preview window shows it; every text is already formatted for display. */
export interface NotePreviewPayload {
  noteId: number;
  /** "笔记" followed by the note's sequence number (or its id when it has none). */
  noteLabel: string;
  /** The note's display title. */
  title: string;
  /** The plain-text reading of the note's content. */
  content: string;
  createdAt: string;
  updatedAt: string;
  theme: Theme;
}

/**
 * The payload's JSON text, with its members always in the same order, so that
 * two payloads describing the same note compare equal as text whatever order
 * their objects were built in.
 */
export function notePreviewPayloadText(payload: NotePreviewPayload): string {
  return JSON.stringify({
    noteId: payload.noteId,
    noteLabel: payload.noteLabel,
    title: payload.title,
    content: payload.content,
    createdAt: payload.createdAt,
    updatedAt: payload.updatedAt,
    theme: payload.theme,
  });
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/**
 * Reads a payload from its stored text. Answers null when there is no text, when
 * it is not valid JSON, or when it does not hold an object; a member of the wrong
 * type reads as empty (or as the light theme), so a damaged record can still be
 * shown without breaking the page.
 */
export function parseNotePreviewPayload(stored: string | null | undefined): NotePreviewPayload | null {
  if (stored == null) return null;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  return {
    noteId: typeof record.noteId === 'number' && Number.isFinite(record.noteId) ? record.noteId : 0,
    noteLabel: text(record.noteLabel),
    title: text(record.title),
    content: text(record.content),
    createdAt: text(record.createdAt),
    updatedAt: text(record.updatedAt),
    theme: record.theme === 'dark' ? 'dark' : 'light',
  };
}
