// The program's commands, typed: a wrong name or argument is a compile error.
import { send } from './bridge';

/** One note as the program stores and hands it out. */
export interface Note {
  id: number;
  title: string;
  content: string;
  createdAt: string;
  updatedAt: string;
}

/** A note that links to another one: what "被引用" lists. */
export interface Backlink {
  id: number;
  title: string;
  updatedAt: string;
}

/** Command name to its arguments and result. */
export interface CommandMap {
  list_notes: { args: { query?: string | null }; result: Note[] };
  create_note: { args: Record<string, never>; result: Note };
  save_note: { args: { id: number; title: string; content: string }; result: Note };
  delete_note: { args: { id: number }; result: null };
  list_backlinks: { args: { id: number }; result: Backlink[] };
  export_notes: {
    args: { targetPath: string };
    result: { notes: number; pictures: number; missingPictures: string[] };
  };
  save_pasted_image: { args: { bytes: number[]; extension?: string | null }; result: string };
  resolve_pasted_image: { args: { filename: string }; result: string };
  resolve_pasted_image_path: { args: { filename: string }; result: string };
  export_pasted_image: { args: { filename: string; targetPath: string }; result: null };
  open_local_path: { args: { path: string }; result: null };
  hide_main_window: { args: Record<string, never>; result: null };
  minimize_main_window: { args: Record<string, never>; result: null };
  toggle_maximize_main_window: { args: Record<string, never>; result: null };
  restore_default_window: { args: Record<string, never>; result: null };
  apply_current_window_effects: { args: Record<string, never>; result: null };
  dismiss_note_preview_window: { args: Record<string, never>; result: null };
}

export type CommandName = keyof CommandMap;

/** Runs one of the program's commands; rejects with the program's message text. */
export function invoke<K extends CommandName>(
  name: K,
  ...args: CommandMap[K]['args'] extends Record<string, never> ? [] : [CommandMap[K]['args']]
): Promise<CommandMap[K]['result']> {
  return send({ kind: 'command', name, args: (args[0] ?? {}) as Record<string, unknown> }) as Promise<
    CommandMap[K]['result']
  >;
}
