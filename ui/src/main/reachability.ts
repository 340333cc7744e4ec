// How the main window comes back once it is closed, in the page's words: the
// title bar's shortcut hint and the empty note's sentence about closing. The
// program says what the desktop offers (get_reachability at start, the event
// "reachability-changed" whenever a tray host comes or goes, the shortcut is
// bound, or minimising turns out not to work); the words follow it.
import { useEffect, useState } from 'react';
import { invoke, type Reachability } from '../native/commands';
import { listen } from '../native/shell';

export const REACHABILITY_CHANGED_EVENT = 'reachability-changed';

/** The command the desktop's own shortcut settings can run where no key is global. */
export const TOGGLE_COMMAND = 'quillmere --toggle';

export interface ReachabilityWords {
  /** The title bar's shortcut hint. */
  hint: string;
  /** The empty note's sentence about what closing the window does. */
  closing: string;
}

/** The sentence of a program with a tray icon, and of a page shown outside the program. */
export const TRAY_CLOSING = '关闭窗口只会隐藏到托盘。';

/** Reads the program's answer; null for anything not shaped like one. */
export function readReachability(value: unknown): Reachability | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (
    typeof r.tray !== 'string' ||
    typeof r.shortcut !== 'string' ||
    typeof r.shortcutWorks !== 'boolean' ||
    typeof r.wayland !== 'boolean' ||
    typeof r.relaunch !== 'boolean' ||
    (r.closing !== 'hide' && r.closing !== 'minimize' && r.closing !== 'quit')
  ) {
    return null;
  }
  return {
    tray: r.tray,
    shortcut: r.shortcut,
    shortcutWorks: r.shortcutWorks,
    wayland: r.wayland,
    relaunch: r.relaunch,
    closing: r.closing,
  };
}

/**
 * The words for what the program reports; `fallbackShortcut` names the key
 * while the program has not answered (or outside the program), when the words
 * are those of a desktop with a tray.
 */
export function reachabilityWords(reach: Reachability | null, fallbackShortcut: string): ReachabilityWords {
  if (reach === null) return { hint: `全局呼出: ${fallbackShortcut}`, closing: TRAY_CLOSING };
  const key = reach.shortcut;
  let hint: string;
  if (reach.shortcutWorks) hint = `全局呼出: ${key}`;
  else if (reach.wayland) hint = `全局呼出: 在系统快捷键设置中绑定 ${TOGGLE_COMMAND}`;
  else hint = `全局快捷键 ${key} 不可用`;

  let closing: string;
  if (reach.closing === 'minimize') closing = '关闭窗口只会将其最小化。';
  else if (reach.closing === 'quit') closing = '关闭窗口会退出 Quillmere，内容会先保存。';
  else if (reach.tray !== '') closing = TRAY_CLOSING;
  else if (reach.shortcutWorks) closing = `关闭窗口只会隐藏窗口，按 ${key} 可重新呼出。`;
  else closing = `关闭窗口只会隐藏窗口，再次启动 Quillmere 或运行 ${TOGGLE_COMMAND} 可重新打开。`;
  return { hint, closing };
}

/**
 * What the program reports about the ways back, asked once at start and kept
 * up to date by its event; null until it answers (or when it cannot).
 */
export function useReachability(): Reachability | null {
  const [reach, setReach] = useState<Reachability | null>(null);
  useEffect(() => {
    let current = true;
    let unlisten: (() => void) | undefined;
    // Listening first: a change between the question and its answer is not lost,
    // and the answer cannot overwrite a later event.
    let heard = false;
    listen(REACHABILITY_CHANGED_EVENT, (payload) => {
      const next = readReachability(payload);
      if (!current || next === null) return;
      heard = true;
      setReach(next);
    })
      .then((stop) => {
        if (current) unlisten = stop;
        else stop();
      })
      .catch((error: unknown) => console.error('Failed to listen for reachability changes', error))
      .then(() => (current ? invoke('get_reachability') : null))
      .then((answer) => {
        const read = readReachability(answer);
        if (current && !heard && read !== null) setReach(read);
      })
      .catch((error: unknown) => console.error('Failed to read how the window comes back', error));
    return () => {
      current = false;
      unlisten?.();
    };
  }, []);
  return reach;
}
