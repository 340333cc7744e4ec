// The record handed to the preview window for one note of the list.
import type { Note } from '../native/commands';
import type { NotePreviewPayload } from './index';
import { formatNoteTime, noteDisplayTitle, noteLabel } from '../shared/noteText';
import { plainTextOf } from '../shared/plainText';
import type { Theme } from '../shared/theme';

/**
 * The preview payload of `note` as the list shows it now: its current label
 * (renumbered after a deletion), display title, plain text and times, and the
 * page's theme.
 */
export function buildPreviewPayload(
  note: Note,
  numbers: ReadonlyMap<number, number>,
  theme: Theme,
): NotePreviewPayload {
  return {
    noteId: note.id,
    noteLabel: noteLabel(note.id, numbers),
    title: noteDisplayTitle(note),
    content: plainTextOf(note.content),
    createdAt: formatNoteTime(note.createdAt),
    updatedAt: formatNoteTime(note.updatedAt),
    theme,
  };
}
