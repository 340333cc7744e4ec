// The program's commands, typed: a wrong name or argument is a compile error.
//
// commands.json is the one list of the commands and their arguments, which the
// native command table is checked against too. The map below must name the
// same commands with the same arguments: the build fails on a command or an
// argument name the list lacks (see ListMismatch below), and commands.test.ts
// compares the argument types.
import { send } from './bridge';
import type commandList from './commands.json';

/** One note as the program stores and hands it out. */
export interface Note {
  id: number;
  title: string;
  content: string;
  createdAt: string;
  updatedAt: string;
}

/**
 * What the list shows of one note, without the content itself. `excerpt` is
 * its plain-text reading cut to what a card can show ("" when the note has no
 * text). list_note_summaries sends it only for the first cards in either sort
 * order and for notes whose title is blank (shown by their excerpt); the
 * others' excerpts come from get_note_excerpts when their cards are in view.
 */
export interface NoteSummary {
  id: number;
  title: string;
  excerpt?: string;
  createdAt: string;
  updatedAt: string;
}

/** One answer of get_note_excerpts. */
export interface NoteExcerpt {
  id: number;
  excerpt: string;
}

/**
 * Bytes as one Base64 string, the form a picture travels in: a script message
 * carries no typed arrays, and an array of numbers becomes several characters
 * of text per byte on its way.
 */
export type Base64Bytes = string & { readonly encoding: 'base64' };

/** The bytes of `blob` as Base64, encoded by the browser itself. */
export async function base64Bytes(blob: Blob): Promise<Base64Bytes> {
  // Uint8Array.prototype.toBase64 is newer than TypeScript's library; where the
  // engine has it, it is several times faster than a FileReader's "data:" address.
  const encode = (Uint8Array.prototype as { toBase64?: (this: Uint8Array) => string }).toBase64;
  if (typeof encode === 'function') return encode.call(new Uint8Array(await blob.arrayBuffer())) as Base64Bytes;
  const address = await new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('cannot read the picture'));
    reader.readAsDataURL(blob);
  });
  // "data:<type>;base64,<bytes>"
  return address.slice(address.indexOf(',') + 1) as Base64Bytes;
}

/** Whether notes can be saved; when not, why (a full disk, a read-only folder). */
export interface StoreStatus {
  readOnly: boolean;
  reason: string | null;
}

/** A note that links to another one: what "被引用" lists. */
export interface Backlink {
  id: number;
  title: string;
  updatedAt: string;
}

/** Where sync stands: what the settings' "同步…" line shows. */
export interface SyncStatus {
  enabled: boolean;
  folder: string | null;
  deviceName: string;
  deviceId: string;
  lastExchange: number | null;
  otherDevices: number;
  lastError: string | null;
  engineDetected: boolean;
}

/** What one sync pass did. */
export interface SyncReport {
  written: number;
  imported: number;
  conflicts: number;
  errors: string[];
}

/**
 * How a closed main window comes back on this desktop: the tray host showing
 * the icon ("StatusNotifierItem", "XEmbed", or "" for none), the global
 * shortcut's name and whether it reaches the program from anywhere, a Wayland
 * session, whether a later launch reaches the program, and what closing does.
 */
export interface Reachability {
  tray: string;
  shortcut: string;
  shortcutWorks: boolean;
  wayland: boolean;
  relaunch: boolean;
  closing: 'hide' | 'minimize' | 'quit';
}

/** One kept earlier version of a note, as "历史版本" lists it. */
export interface NoteVersionEntry {
  version: number;
  savedAt: string;
  title: string;
  /** Bytes of title and content. */
  size: number;
  /** The change in size from the next older version; null for the oldest. */
  sizeDelta: number | null;
}

/** One earlier version with its text. */
export interface NoteVersion {
  version: number;
  savedAt: string;
  title: string;
  content: string;
}

/** A note in "最近删除". */
export interface DeletedNote {
  id: number;
  title: string;
  deletedAt: string;
  excerpt: string;
}

/** Command name to its arguments and result. */
export interface CommandMap {
  list_notes: { args: { query?: string | null }; result: Note[] };
  list_note_summaries: { args: Record<string, never>; result: NoteSummary[] };
  get_note: { args: { id: number }; result: Note };
  /** The excerpts of those of at most 1000 ids that are notes; unknown ids are left out. */
  get_note_excerpts: { args: { ids: number[] }; result: NoteExcerpt[] };
  /** The ids of the notes whose title or text holds the query, ignoring case; in no particular order. */
  search_notes: { args: { query: string }; result: number[] };
  create_note: { args: Record<string, never>; result: Note };
  save_note: { args: { id: number; title: string; content: string }; result: Note };
  delete_note: { args: { id: number }; result: null };
  store_status: { args: Record<string, never>; result: StoreStatus };
  list_backlinks: { args: { id: number }; result: Backlink[] };
  export_notes: {
    args: { targetPath: string };
    result: {
      notes: number;
      pictures: number;
      missingPictures: string[];
      refusedPictures?: string[];
      removed?: number;
      conflicts?: { file: string; written: string }[];
    };
  };
  list_note_versions: { args: { id: number }; result: NoteVersionEntry[] };
  get_note_version: { args: { id: number; version: number }; result: NoteVersion };
  restore_note_version: { args: { id: number; version: number }; result: Note };
  end_note_session: { args: { id: number }; result: null };
  list_deleted_notes: { args: Record<string, never>; result: DeletedNote[] };
  restore_deleted_note: { args: { id: number }; result: Note };
  erase_deleted_note: { args: { id: number }; result: null };
  save_pasted_image: { args: { bytes: Base64Bytes; extension?: string | null }; result: string };
  resolve_pasted_image: { args: { filename: string }; result: string };
  resolve_pasted_image_path: { args: { filename: string }; result: string };
  export_pasted_image: { args: { filename: string; targetPath: string }; result: null };
  open_local_path: { args: { path: string }; result: null };
  hide_main_window: { args: Record<string, never>; result: null };
  minimize_main_window: { args: Record<string, never>; result: null };
  toggle_maximize_main_window: { args: Record<string, never>; result: null };
  restore_default_window: { args: Record<string, never>; result: null };
  apply_current_window_effects: { args: Record<string, never>; result: null };
  get_reachability: { args: Record<string, never>; result: Reachability };
  dismiss_note_preview_window: { args: Record<string, never>; result: null };
  set_sync_folder: { args: { path?: string | null; deviceName?: string | null }; result: SyncStatus };
  sync_now: { args: Record<string, never>; result: SyncReport };
  get_sync_status: { args: Record<string, never>; result: SyncStatus };
}

export type CommandName = keyof CommandMap;

type Listed = typeof commandList;
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
/** The argument names of an argument type; none for `Record<string, never>`. */
type ArgNames<T> = string extends keyof T ? never : keyof T;
/** The commands whose argument names differ between the map and the list. */
type ArgsDiffer = {
  [K in CommandName & keyof Listed]: Same<ArgNames<CommandMap[K]['args']>, keyof Listed[K]> extends true ? never : K;
}[CommandName & keyof Listed];
/** Fails to compile with the offending command names unless `T` is never. */
type NoneOf<T extends never> = T;
/**
 * Compiles only while the map and commands.json agree: a command on one side
 * only, or a command whose argument names differ, is named in the error.
 */
export type ListMismatch = [
  NoneOf<Exclude<CommandName, keyof Listed>>,
  NoneOf<Exclude<keyof Listed, CommandName>>,
  NoneOf<ArgsDiffer>,
];

/** Runs one of the program's commands; rejects with the program's message text. */
export function invoke<K extends CommandName>(
  name: K,
  ...args: CommandMap[K]['args'] extends Record<string, never> ? [] : [CommandMap[K]['args']]
): Promise<CommandMap[K]['result']> {
  return send({ kind: 'command', name, args: (args[0] ?? {}) as Record<string, unknown> }) as Promise<
    CommandMap[K]['result']
  >;
}
