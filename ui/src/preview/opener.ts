// Opens, refreshes and closes the floating note preview window.
//
// Each page has its own copy of this module; the copy that counts is the main
// window's, which creates the window and remembers what it shows. The preview
// page uses it only to close itself.
import { invoke } from '../native/commands';
import { AppWindow, createWindow, currentWindow, emit, listen, listWindows, type WindowOptions } from '../native/shell';
import {
  NOTE_PREVIEW_CLOSE_REQUEST_EVENT,
  NOTE_PREVIEW_OPEN_KEY,
  NOTE_PREVIEW_PAYLOAD_KEY,
  NOTE_PREVIEW_WINDOW_LABEL,
  notePreviewPayloadText,
  type NotePreviewPayload,
} from './payload';
import { placeNotePreview, type PreviewPlacement } from './placement';

/** Label of the main window, the preview's parent. */
const MAIN_WINDOW_LABEL = 'main';
/** Time the new window's page gets to settle before it is shown and raised. */
const SHOW_DELAY_MS = 120;

/**
 * The options of a new preview window. Beyond the shell's common options it asks
 * for a window that cannot be maximised or minimised and that the shell moves
 * inside the monitor's work area when it creates it.
 */
export interface NotePreviewWindowOptions extends WindowOptions {
  maximizable: boolean;
  minimizable: boolean;
  keepInsideWorkArea: boolean;
}

/** The options for a new preview window showing the note with this label at this place. */
export function notePreviewWindowOptions(noteLabel: string, place: PreviewPlacement): NotePreviewWindowOptions {
  return {
    url: 'preview-note.html',
    title: noteLabel,
    x: place.x,
    y: place.y,
    width: place.width,
    height: place.height,
    minWidth: 300,
    minHeight: 320,
    focus: true,
    resizable: true,
    maximizable: false,
    minimizable: false,
    decorations: false,
    transparent: true,
    shadow: false,
    skipTaskbar: true,
    alwaysOnTop: false,
    visible: true,
    keepInsideWorkArea: true,
    parent: MAIN_WINDOW_LABEL,
  };
}

/** JSON text of the payload this page's opener last showed, or null. */
let shownText: string | null = null;

function writeIfChanged(key: string, value: string) {
  // Writing only real changes keeps the other page from hearing about nothing.
  if (localStorage.getItem(key) !== value) localStorage.setItem(key, value);
}

function markClosed() {
  try {
    writeIfChanged(NOTE_PREVIEW_OPEN_KEY, '0');
  } catch (error) {
    console.error('Failed to mark the note preview closed', error);
  }
}

async function findPreviewWindow(): Promise<AppWindow | null> {
  const labels = await listWindows();
  return labels.includes(NOTE_PREVIEW_WINDOW_LABEL) ? new AppWindow(NOTE_PREVIEW_WINDOW_LABEL) : null;
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Asks the shell where the main window (this page's window) is and places a new preview beside it. */
async function placeBesideMainWindow(): Promise<PreviewPlacement> {
  const main = currentWindow();
  const [mainPosition, mainSize, monitor] = await Promise.all([
    main.outerPosition(),
    main.outerSize(),
    main.currentMonitor(),
  ]);
  return placeNotePreview({
    mainPosition,
    mainSize,
    monitor,
    devicePixelRatio: window.devicePixelRatio,
    screenAvailable: { width: window.screen.availWidth, height: window.screen.availHeight },
  });
}

/**
 * Shows a note in the preview window: stores the payload for the preview page,
 * then reuses the open window or creates a new one beside the main window.
 * An unchanged payload only shows a hidden window again. Rejects with an Error
 * carrying the shell's text when the window cannot be created; the stored payload
 * is then already written but the opener still remembers the previous one.
 */
export async function openNotePreview(payload: NotePreviewPayload): Promise<void> {
  const text = notePreviewPayloadText(payload);
  writeIfChanged(NOTE_PREVIEW_PAYLOAD_KEY, text);
  writeIfChanged(NOTE_PREVIEW_OPEN_KEY, '1');

  const existing = await findPreviewWindow();
  if (existing && text === shownText) {
    if (!(await existing.isVisible())) await existing.show();
    return;
  }

  if (existing) {
    // The preview page re-renders from the storage event; the window keeps its
    // place and size, which may be the user's own by now.
    await existing.setTitle(payload.noteLabel);
    shownText = text;
    await existing.setAlwaysOnTop(false);
    if (!(await existing.isVisible())) await existing.show();
    return;
  }

  const place = await placeBesideMainWindow();
  let created: AppWindow;
  try {
    created = await createWindow(NOTE_PREVIEW_WINDOW_LABEL, notePreviewWindowOptions(payload.noteLabel, place));
  } catch (error) {
    const message = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
    throw new Error(message, { cause: error });
  }
  await delay(SHOW_DELAY_MS);
  await created.setAlwaysOnTop(false);
  await created.show();
  shownText = text;
}

/**
 * Closes the preview from the main window: marks it closed in storage, forgets
 * the payload it showed and destroys the window if there is one. Never fails.
 */
export async function closeNotePreview(): Promise<void> {
  markClosed();
  shownText = null;
  try {
    const preview = await findPreviewWindow();
    await preview?.destroy();
  } catch (error) {
    console.error('Failed to destroy the note preview window', error);
  }
}

/**
 * Closes the preview from its own page through the program, which destroys the
 * window. Rejects with the program's message when the command fails.
 */
export async function dismissNotePreview(): Promise<void> {
  markClosed();
  shownText = null;
  await invoke('dismiss_note_preview_window');
}

/**
 * Calls handler whenever any window asks for the preview to be closed. Resolves
 * with a function that ends the subscription.
 */
export function onNotePreviewCloseRequest(handler: () => void): Promise<() => void> {
  return listen(NOTE_PREVIEW_CLOSE_REQUEST_EVENT, () => handler());
}

/** Asks the main window to close the preview; used when the preview page cannot close itself. */
export async function requestNotePreviewClose(): Promise<void> {
  await emit(NOTE_PREVIEW_CLOSE_REQUEST_EVENT);
}
