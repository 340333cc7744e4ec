// Opening the editor fixture and reading it back, for the editor's browser tests.
import type { BrowserContext, Page } from 'playwright-core';
import { BridgeDouble, newContext, openPage } from './harness';

/** A tiny PNG (1 by 1 pixel), as a data address and as bytes. */
export const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
export const PNG_DATA_URL = `data:image/png;base64,${PNG_BASE64}`;

/** A bridge double that knows the picture commands: every stored name resolves to a small PNG. */
export function editorBridge(): BridgeDouble {
  let saved = 0;
  return new BridgeDouble()
    .on('resolve_pasted_image', ({ filename }) => {
      if (String(filename).startsWith('missing')) throw '图片文件不存在';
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

/** Opens the fixture with the editor mounted and waits until it can be typed into. */
export async function openEditor(bridge: BridgeDouble = editorBridge()): Promise<EditorPage> {
  const context = await newContext();
  const page = await openPage(context, '/tests/browser/fixtures/editor.html', bridge);
  await page.waitForSelector('.rich-editor-prosemirror');
  return { context, page, bridge };
}

/** Sets the value prop and waits until the editor's document shows it. */
export async function loadValue(page: Page, value: string) {
  await page.evaluate((v) => window.editorFixture.setValue(v), value);
  await page.waitForTimeout(50);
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

/** The editor's paragraphs' text, picture blocks as "[img:NAME]". */
export async function blocks(page: Page): Promise<string[]> {
  return page.$$eval('.rich-editor-prosemirror > *', (elements) =>
    elements
      .filter((e) => !e.classList.contains('ProseMirror-gapcursor'))
      .map((e) => (e.tagName === 'IMG' ? `[img:${e.getAttribute('data-image-name')}]` : (e.textContent ?? ''))),
  );
}

/** Puts the caret at a character offset inside the text of the paragraph with that index. */
export async function placeCaret(page: Page, paragraph: number, offset: number) {
  await page.evaluate(
    ([index, at]) => {
      const p = document.querySelectorAll('.rich-editor-prosemirror > p')[index];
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
      (document.querySelector('.rich-editor-prosemirror') as HTMLElement).focus();
      const selection = window.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
    },
    [paragraph, offset] as const,
  );
  await page.waitForTimeout(30);
}
