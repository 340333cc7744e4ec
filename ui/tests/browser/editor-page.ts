// The editor fixture page and the small actions the editor's browser tests share.
import type { BrowserContext, Page } from 'playwright-core';
import { expect } from 'vitest';
import { BridgeDouble, newContext, openPage } from './harness';

/** A 1 by 1 PNG, as Base64 and as a data address. */
export const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
export const PNG_DATA_URL = `data:image/png;base64,${PNG_BASE64}`;

/** Pictures whose resolving waits until the test lets it go, by name. */
export class SlowPictures {
  private waiting = new Map<string, () => void>();

  wait(name: string): Promise<void> {
    return new Promise((resolve) => this.waiting.set(name, resolve));
  }

  release(name: string) {
    this.waiting.get(name)?.();
    this.waiting.delete(name);
  }
}

/**
 * A bridge double for the editor: every picture resolves to a small PNG,
 * except names beginning "missing" (refused), "returning" (refused the first
 * time only: the file comes back) and "slow" (held until released).
 */
export function editorBridge(slow = new SlowPictures()): BridgeDouble {
  let saved = 0;
  const refusedOnce = new Set<string>();
  return new BridgeDouble()
    .on('resolve_pasted_image', async ({ filename }) => {
      const name = String(filename);
      if (name.startsWith('missing')) throw '图片文件不存在';
      if (name.startsWith('returning') && !refusedOnce.has(name)) {
        refusedOnce.add(name);
        throw '图片文件不存在';
      }
      if (name.startsWith('slow')) await slow.wait(name);
      return PNG_DATA_URL;
    })
    .on('save_pasted_image', () => {
      saved += 1;
      return `img-20240102-030405-00000000${saved}.png`;
    })
    .on('open_local_path', () => null)
    .on('opener.open_url', () => null)
    .on('export_pasted_image', () => null)
    .on('dialog.save', () => '/tmp/saved.png');
}

export interface EditorPage {
  context: BrowserContext;
  page: Page;
  bridge: BridgeDouble;
}

/** Opens the fixture page with the editor mounted. */
export async function openEditor(bridge: BridgeDouble = editorBridge()): Promise<EditorPage> {
  const context = await newContext();
  const page = await openPage(context, '/tests/browser/fixtures/editor.html', bridge);
  await page.waitForSelector('.rich-editor-prosemirror');
  return { context, page, bridge };
}

/** A fresh editor showing a value, with the fixture's records cleared. */
export async function resetEditor(page: Page, value: string) {
  // Waits for the new editor: the old one's elements stay until React has
  // committed the reset, and a step taken on them is lost.
  await page.evaluate((v) => window.editorFixture.reset(v), value);
  await page.waitForSelector('.rich-editor-prosemirror');
}

/** Changes the value prop, as opening another note does. */
export async function setValue(page: Page, value: string) {
  await page.evaluate((v) => window.editorFixture.setValue(v), value);
}

export async function setLabels(page: Page, labels: Record<number, string>) {
  await page.evaluate((l) => window.editorFixture.setLabels(l), labels);
}

export async function changes(page: Page): Promise<string[]> {
  return page.evaluate(() => window.editorFixture.changes.slice());
}

export async function lastChange(page: Page): Promise<string | undefined> {
  return (await changes(page)).at(-1);
}

export async function errors(page: Page): Promise<string[]> {
  return page.evaluate(() => window.editorFixture.errors.slice());
}

/** The editor's blocks: a paragraph as its text, a picture as "[img:NAME]". */
export async function blocks(page: Page): Promise<string[]> {
  return page.$$eval('.rich-editor-prosemirror > *', (elements) =>
    elements
      .filter((e) => !e.classList.contains('ProseMirror-gapcursor'))
      .map((e) => (e.tagName === 'IMG' ? `[img:${e.getAttribute('data-image-name')}]` : (e.textContent ?? ''))),
  );
}

/** Waits until the editor shows these blocks. */
export async function expectBlocks(page: Page, expected: string[]) {
  await expect.poll(() => blocks(page)).toEqual(expected);
}

/** Puts the caret at a character offset inside the paragraph with that index (among all blocks). */
export async function placeCaret(page: Page, block: number, offset: number) {
  await page.evaluate(
    ([index, at]) => {
      const root = document.querySelector('.rich-editor-prosemirror') as HTMLElement;
      const p = root.children[index];
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      let left = at;
      let node = walker.nextNode();
      while (node && left > (node.textContent ?? '').length) {
        left -= (node.textContent ?? '').length;
        node = walker.nextNode();
      }
      const range = document.createRange();
      if (node) range.setStart(node, left);
      else range.setStart(p, 0);
      range.collapse(true);
      root.focus();
      const selection = window.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
    },
    [block, offset] as const,
  );
  await expect.poll(() => editorSelection(page)).toMatchObject({ empty: true });
}

/** Selects the text of the page from one block and offset to another, as a mouse drag would. */
export async function selectText(page: Page, from: [number, number], to: [number, number]) {
  await page.evaluate(
    ([start, end]) => {
      const root = document.querySelector('.rich-editor-prosemirror') as HTMLElement;
      const point = ([index, at]: number[]): [Node, number] => {
        const block = root.children[index];
        const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
        let left = at;
        let node = walker.nextNode();
        while (node && left > (node.textContent ?? '').length) {
          left -= (node.textContent ?? '').length;
          node = walker.nextNode();
        }
        return node ? [node, left] : [block, 0];
      };
      const range = document.createRange();
      range.setStart(...point(start));
      range.setEnd(...point(end));
      root.focus();
      const selection = window.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
    },
    [from, to] as const,
  );
  await expect.poll(() => editorSelection(page)).toMatchObject({ empty: false });
}

/** The editor's own selection, read from the Tiptap instance the view's element carries. */
export async function editorSelection(page: Page): Promise<{ from: number; to: number; empty: boolean; type: string }> {
  return page.evaluate(() => {
    const editor = (document.querySelector('.rich-editor-prosemirror') as unknown as {
      editor: { state: { selection: { from: number; to: number; empty: boolean; constructor: { name: string }; toJSON(): { type: string } } } };
    }).editor;
    const selection = editor.state.selection;
    return { from: selection.from, to: selection.to, empty: selection.empty, type: selection.toJSON().type };
  });
}

/** The center of an element, in the window. */
export async function centerOf(page: Page, selector: string): Promise<{ x: number; y: number }> {
  // Pictures appear once the bridge has resolved them: wait rather than race.
  const element = page.locator(selector).first();
  await element.waitFor({ state: 'visible' });
  const box = await element.boundingBox();
  if (!box) throw new Error(`${selector} is not shown`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The buttons of the open context menu, top to bottom. */
export async function menuButtons(page: Page): Promise<string[]> {
  return page.$$eval('.editor-context-menu button', (buttons) => buttons.map((b) => b.textContent ?? ''));
}

/** Right-clicks an element and waits for the menu. */
export async function openMenuOn(page: Page, selector: string) {
  const { x, y } = await centerOf(page, selector);
  await page.mouse.click(x, y, { button: 'right' });
  await page.waitForSelector('.editor-context-menu');
}

/** Right-clicks the middle of the page's selection (or at the caret) and waits for the menu. */
export async function openMenuOnSelection(page: Page) {
  const { x, y } = await page.evaluate(() => {
    const rect = window.getSelection()!.getRangeAt(0).getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  });
  await page.mouse.click(x, y, { button: 'right' });
  await page.waitForSelector('.editor-context-menu');
}

/** What a paste event carries. */
export interface PasteData {
  text?: string;
  html?: string;
  /** A PNG file among the event's items. */
  png?: boolean;
}

/** Fires a paste event on the editor with the given clipboard data, as the system paste does. */
export async function pasteEvent(page: Page, data: PasteData) {
  await page.evaluate(
    ([d, base64]) => {
      const transfer = new DataTransfer();
      if (d.text !== undefined) transfer.setData('text/plain', d.text);
      if (d.html !== undefined) transfer.setData('text/html', d.html);
      if (d.png) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], 'pasted.png', { type: 'image/png' }));
      }
      const target = document.querySelector('.rich-editor-prosemirror')!;
      target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
    },
    [data, PNG_BASE64] as const,
  );
}

/** Fires a copy or cut event on the editor; answers what the editor put in the event's data. */
export async function clipboardEvent(
  page: Page,
  type: 'copy' | 'cut',
): Promise<{ prevented: boolean; types: string[]; text: string }> {
  return page.evaluate((kind) => {
    const transfer = new DataTransfer();
    const event = new ClipboardEvent(kind, { clipboardData: transfer, bubbles: true, cancelable: true });
    document.querySelector('.rich-editor-prosemirror')!.dispatchEvent(event);
    return { prevented: event.defaultPrevented, types: Array.from(transfer.types), text: transfer.getData('text/plain') };
  }, type);
}

/** Puts a PNG picture (and optionally text) on the page's asynchronous clipboard. */
export async function clipboardHoldsPicture(page: Page, text?: string) {
  await page.evaluate(
    async ([base64, t]) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const parts: Record<string, Blob> = { 'image/png': new Blob([bytes], { type: 'image/png' }) };
      if (t) parts['text/plain'] = new Blob([t], { type: 'text/plain' });
      await navigator.clipboard.write([new ClipboardItem(parts)]);
    },
    [PNG_BASE64, text] as const,
  );
}

export async function clipboardHoldsText(page: Page, text: string) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
}
