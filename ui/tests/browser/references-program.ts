// The window side of the program for the main page's reference tests: a main
// window on a scale-1 monitor and whatever windows the page creates, answered
// on top of the note store double of main-store.ts.
import type { Page } from 'playwright-core';
import type { NotePreviewPayload } from '../../src/preview';
import type { BridgeDouble } from './harness';
import { openMain, type MainPage, type OpenMainOptions } from './main-store';

export const PAYLOAD_KEY = 'quillmere.note-preview.payload';
export const OPEN_KEY = 'quillmere.note-preview.open';

export class FakeWindows {
  readonly windows = new Set(['main']);
  /** What the shell answers when asked whether the main window is visible (minimised counts as visible). */
  mainVisible = true;

  install(bridge: BridgeDouble) {
    bridge
      .on('window.list', () => [...this.windows])
      .on('window.outer_position', () => ({ x: 100, y: 80 }))
      .on('window.outer_size', () => ({ width: 900, height: 700 }))
      .on('window.current_monitor', () => ({
        name: 'screen',
        position: { x: 0, y: 0 },
        size: { width: 1920, height: 1080 },
        workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } },
        scaleFactor: 1,
      }))
      .on('webview.create', (args) => {
        this.windows.add(args.label as string);
      })
      .on('window.is_visible', (args) => ((args.label ?? 'main') === 'main' ? this.mainVisible : true))
      .on('window.show', () => null)
      .on('window.set_title', () => null)
      .on('window.set_always_on_top', () => null)
      .on('window.destroy', (args) => {
        this.windows.delete(args.label as string);
      });
  }
}

export interface ReferencePage extends MainPage {
  windows: FakeWindows;
}

/** The main page over the note store double, with windows that can be created and destroyed. */
export async function openWithWindows(options: OpenMainOptions = {}): Promise<ReferencePage> {
  const windows = new FakeWindows();
  const main = await openMain({
    ...options,
    prepare: (bridge, store) => {
      windows.install(bridge);
      options.prepare?.(bridge, store);
    },
  });
  return { ...main, windows };
}

/** A paragraph holding a reference to the note `id`, as the editor writes it. */
export function referenceTo(id: number, text = `笔记${id}`): string {
  return `<p>see <a href="quillmere-note://${id}" data-link-kind="note" class="editor-link">${text}</a></p>`;
}

/** Clicks the `index`-th note reference in the open note's text. */
export async function followReference(page: Page, index = 0) {
  await page.locator('.rich-editor-prosemirror a[data-link-kind="note"]').nth(index).click();
}

/** The payload stored for the preview page, parsed. */
export async function storedPayload(page: Page): Promise<NotePreviewPayload | null> {
  const text = await page.evaluate((key) => localStorage.getItem(key), PAYLOAD_KEY);
  return text === null ? null : (JSON.parse(text) as NotePreviewPayload);
}

export function storedOpenFlag(page: Page): Promise<string | null> {
  return page.evaluate((key) => localStorage.getItem(key), OPEN_KEY);
}
