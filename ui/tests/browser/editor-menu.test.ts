// The editor's clipboard, context menu, link making and picture lightbox in Chromium.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { LINK_REFUSED } from '../../src/editor/editorActions';
import {
  blocks,
  centerOf,
  changes,
  clipboardEvent,
  clipboardHoldsPicture,
  clipboardHoldsText,
  editorBridge,
  errors,
  expectBlocks,
  lastChange,
  menuButtons,
  openEditor,
  openMenuOn,
  openMenuOnSelection,
  pasteEvent,
  placeCaret,
  resetEditor,
  selectText,
  type EditorPage,
} from './editor-page';
import { closeBrowser, type BridgeDouble } from './harness';

let shared: EditorPage;
let page: Page;
let bridge: BridgeDouble;

beforeAll(async () => {
  shared = await openEditor(editorBridge());
  page = shared.page;
  bridge = shared.bridge;
  await page.bringToFront();
});

afterAll(async () => {
  await shared?.context.close();
  await closeBrowser();
});

beforeEach(async () => {
  bridge.calls.length = 0;
  await page.keyboard.press('Escape');
});

const img = (name: string) => `<img class="editor-image" src="quillmere-image://${name}" alt="${name}" data-image-name="${name}">`;

async function clickMenu(label: string) {
  await page.click(`.editor-context-menu button:text-is("${label}")`);
}

async function answerPrompt(text: string) {
  await page.waitForSelector('.editor-prompt-input');
  await page.fill('.editor-prompt-input', text);
  await page.click('.editor-prompt button:text-is("确定")');
}

describe('pasting', () => {
  it('takes the text when the clipboard holds text and a picture', async () => {
    await resetEditor(page, '<p>ab</p>');
    await placeCaret(page, 0, 1);
    await pasteEvent(page, { text: 'TEXT', html: '<b>markup</b>', png: true });
    await expectBlocks(page, ['aTEXTb']);
    expect(bridge.callsOf('save_pasted_image')).toEqual([]);
    expect(await page.evaluate(() => window.editorFixture.clearErrors)).toBe(1);
  });

  it('makes one paragraph per line and drops blank lines only at the ends', async () => {
    await resetEditor(page, '<p></p>');
    await placeCaret(page, 0, 0);
    await pasteEvent(page, { text: '\r\n\n  one\r\n\r\nthree  \n\n' });
    await expectBlocks(page, ['  one', '', 'three  ']);
    expect(await lastChange(page)).toBe('<p>  one</p><p></p><p>three  </p>');
  });

  it('joins pasted lines to the text around the caret', async () => {
    await resetEditor(page, '<p>headtail</p>');
    await placeCaret(page, 0, 4);
    await pasteEvent(page, { text: 'A\nB' });
    await expectBlocks(page, ['headA', 'Btail']);
  });

  it('stores a pasted picture through the program and shows it in place of the selection', async () => {
    await resetEditor(page, '<p>one</p><p>two</p>');
    await selectText(page, [0, 0], [0, 3]);
    await pasteEvent(page, { png: true });
    await expectBlocks(page, ['[img:img-20240102-030405-000000001.png]', 'two']);
    const [save] = bridge.callsOf('save_pasted_image');
    expect(save.args.extension).toBe('png');
    // The bytes go over as one Base64 string, never as an array of numbers.
    expect(typeof save.args.bytes).toBe('string');
    expect([...Buffer.from(save.args.bytes as string, 'base64').subarray(0, 4)]).toEqual([0x89, 0x50, 0x4e, 0x47]);
    // Shown from the bytes the page holds, not asked back from the program.
    expect(bridge.callsOf('resolve_pasted_image')).toEqual([]);
    expect(await page.getAttribute('.editor-image', 'src')).toMatch(/^blob:/);
    expect(await page.getAttribute('.editor-image', 'alt')).toBe('img-20240102-030405-000000001.png');
    expect(await lastChange(page)).toBe(
      '<img class="editor-image" src="quillmere-image://img-20240102-030405-000000001.png" alt="img-20240102-030405-000000001.png" data-image-name="img-20240102-030405-000000001.png"><p>two</p>',
    );
  });

  it('finds the picture on the asynchronous clipboard when the paste event lists none', async () => {
    await resetEditor(page, '<p>x</p>');
    await clipboardHoldsPicture(page);
    await placeCaret(page, 0, 1);
    await pasteEvent(page, {});
    await expect.poll(() => bridge.callsOf('save_pasted_image').length).toBe(1);
    await expect.poll(async () => (await blocks(page)).some((b) => b.startsWith('[img:'))).toBe(true);
  });

  it('reports a picture that cannot be stored', async () => {
    await resetEditor(page, '<p>x</p>');
    bridge.on('save_pasted_image', () => {
      throw '磁盘已满';
    });
    await placeCaret(page, 0, 1);
    await pasteEvent(page, { png: true });
    await expect.poll(() => errors(page)).toEqual(['粘贴图片失败。']);
    expect(await blocks(page)).toEqual(['x']);
    bridge.on('save_pasted_image', () => 'img-restored.png');
  });
});

describe('copying and cutting', () => {
  it('copies a selection over two paragraphs as two lines of plain text and nothing else', async () => {
    await resetEditor(page, '<p>first <a href="https://x.org">link</a></p><p>second</p>');
    await selectText(page, [0, 0], [1, 6]);
    const copied = await clipboardEvent(page, 'copy');
    expect(copied).toEqual({ prevented: true, types: ['text/plain'], text: 'first link\nsecond' });
    expect(await blocks(page)).toEqual(['first link', 'second']);
  });

  it('lets an empty selection copy as the page would', async () => {
    await resetEditor(page, '<p>abc</p>');
    await placeCaret(page, 0, 1);
    expect((await clipboardEvent(page, 'copy')).prevented).toBe(false);
  });

  it('cuts a selection as plain text and deletes it', async () => {
    await resetEditor(page, '<p>keep cut keep</p>');
    await selectText(page, [0, 5], [0, 9]);
    expect(await clipboardEvent(page, 'cut')).toEqual({ prevented: true, types: ['text/plain'], text: 'cut' });
    await expectBlocks(page, ['keep keep']);
  });

  it('copies a selected picture as an image', async () => {
    await resetEditor(page, `<p>x</p>${img('copy.png')}`);
    await page.click('.editor-image');
    await clipboardHoldsText(page, 'before');
    expect((await clipboardEvent(page, 'copy')).prevented).toBe(true);
    await expect
      .poll(() => page.evaluate(async () => (await navigator.clipboard.read()).flatMap((item) => item.types)))
      .toEqual(['image/png']);
  });

  it('cuts a selected picture: copied, then removed', async () => {
    await resetEditor(page, `<p>x</p>${img('cut.png')}<p>y</p>`);
    await page.click('.editor-image');
    await clipboardEvent(page, 'cut');
    await expectBlocks(page, ['x', 'y']);
    expect(await page.evaluate(async () => (await navigator.clipboard.read()).flatMap((item) => item.types))).toEqual([
      'image/png',
    ]);
  });

  it('says so where the clipboard takes no pictures', async () => {
    await resetEditor(page, `${img('nocopy.png')}<p>x</p>`);
    await page.click('.editor-image');
    const saved = await page.evaluate(() => {
      const w = window as unknown as { ClipboardItem?: unknown; savedItem?: unknown };
      w.savedItem = w.ClipboardItem;
      delete w.ClipboardItem;
    });
    void saved;
    await clipboardEvent(page, 'copy');
    await expect.poll(() => errors(page)).toEqual(['当前环境不支持复制图片。']);
    await page.evaluate(() => {
      const w = window as unknown as { ClipboardItem?: unknown; savedItem?: unknown };
      w.ClipboardItem = w.savedItem;
    });
  });
});

describe('the context menu', () => {
  it('offers only paste on empty text without a selection', async () => {
    await resetEditor(page, '<p>word</p><p></p>');
    await placeCaret(page, 1, 0);
    await openMenuOn(page, '.rich-editor-prosemirror > p:nth-child(2)');
    expect(await menuButtons(page)).toEqual(['粘贴']);
  });

  it('offers copy and making links for a selection', async () => {
    await resetEditor(page, '<p>some words</p>');
    await selectText(page, [0, 0], [0, 4]);
    await openMenuOnSelection(page);
    expect(await menuButtons(page)).toEqual(['复制', '粘贴', '设为网页链接', '设为文件链接']);
  });

  it('offers opening and removing a link under the pointer, also without a selection', async () => {
    await resetEditor(page, '<p>go <a href="https://x.org/" data-link-kind="web">there</a> now</p>');
    await placeCaret(page, 0, 0);
    await openMenuOn(page, '.rich-editor-prosemirror a');
    expect(await menuButtons(page)).toEqual(['粘贴', '插入网页链接', '插入文件链接', '打开当前链接', '设为文本']);
    await clickMenu('打开当前链接');
    await expect.poll(() => bridge.callsOf('opener.open_url').map((c) => c.args.url)).toEqual(['https://x.org/']);
    expect(await page.locator('.editor-context-menu').count()).toBe(0);
  });

  it('turns a whole link back into text', async () => {
    await resetEditor(page, '<p>go <a href="https://x.org/" data-link-kind="web">there</a> now</p>');
    await placeCaret(page, 0, 0);
    await openMenuOn(page, '.rich-editor-prosemirror a');
    await clickMenu('设为文本');
    await expect.poll(() => lastChange(page)).toBe('<p>go there now</p>');
  });

  it('offers copy, paste and save for a picture, and selects it', async () => {
    await resetEditor(page, `<p>x</p>${img('menu.png')}`);
    await openMenuOn(page, '.editor-image');
    expect(await menuButtons(page)).toEqual(['复制', '粘贴', '另存为']);
    expect(await page.locator('.editor-image.ProseMirror-selectednode').count()).toBe(1);
  });

  it('stays 12 pixels inside the window near its right and bottom edges', async () => {
    await resetEditor(page, '<p>x</p>');
    const { width, height } = page.viewportSize()!;
    const { y } = await centerOf(page, '.rich-editor-prosemirror > p');
    await page.mouse.click(width - 20, y, { button: 'right' });
    await page.waitForSelector('.editor-context-menu');
    const box = (await page.locator('.editor-context-menu').boundingBox())!;
    expect(Math.round(box.x + box.width)).toBe(width - 12);
    await page.keyboard.press('Escape');
    await page.mouse.click(200, height - 30, { button: 'right' });
    await page.waitForSelector('.editor-context-menu');
    const low = (await page.locator('.editor-context-menu').boundingBox())!;
    expect(Math.round(low.y + low.height)).toBe(height - 12);
    expect(Math.round(low.x)).toBe(200);
  });

  it('closes on Escape and on a press outside it, keeping the selection while used', async () => {
    await resetEditor(page, '<p>keep me</p>');
    await selectText(page, [0, 0], [0, 4]);
    await openMenuOnSelection(page);
    await page.keyboard.press('Escape');
    expect(await page.locator('.editor-context-menu').count()).toBe(0);
    await openMenuOnSelection(page);
    expect(await menuButtons(page)).toContain('复制');
    await page.mouse.click(5, 5);
    expect(await page.locator('.editor-context-menu').count()).toBe(0);
  });

  it('pastes clipboard text from the menu at the caret', async () => {
    await resetEditor(page, '<p>ab</p>');
    await clipboardHoldsText(page, 'MID  \n');
    await placeCaret(page, 0, 1);
    await openMenuOnSelection(page);
    await clickMenu('粘贴');
    await expectBlocks(page, ['aMIDb']);
  });

  it("pastes over the picture whose menu it is", async () => {
    await resetEditor(page, `<p>x</p>${img('replace.png')}<p>y</p>`);
    await clipboardHoldsText(page, 'instead');
    await openMenuOn(page, '.editor-image');
    await clickMenu('粘贴');
    await expectBlocks(page, ['x', 'instead', 'y']);
  });

  it('follows a picture pasted from a menu without a selection with an empty paragraph', async () => {
    await resetEditor(page, '<p>go <a href="https://x.org/">link</a></p>');
    await clipboardHoldsPicture(page);
    await placeCaret(page, 0, 0);
    await openMenuOn(page, '.rich-editor-prosemirror a');
    await clickMenu('粘贴');
    await expect.poll(() => bridge.callsOf('save_pasted_image').length).toBe(1);
    await expect.poll(async () => (await blocks(page)).filter((b) => b.startsWith('[img:')).length).toBe(1);
    const shown = await blocks(page);
    const at = shown.findIndex((b) => b.startsWith('[img:'));
    expect(shown[at + 1]).toBe('');
  });

  it('says so when the clipboard holds nothing to paste, and stays open', async () => {
    await resetEditor(page, '<p>ab</p>');
    await clipboardHoldsText(page, '   ');
    await placeCaret(page, 0, 1);
    await openMenuOn(page, '.rich-editor-prosemirror > p');
    await clickMenu('粘贴');
    await expect.poll(() => errors(page)).toEqual(['剪贴板里没有可粘贴的文本或图片。']);
    expect(await page.locator('.editor-context-menu').count()).toBe(1);
  });
});

describe('making links', () => {
  it('links a selected bare host name over https, without asking', async () => {
    await resetEditor(page, '<p>visit example.com today</p>');
    await selectText(page, [0, 6], [0, 17]);
    await openMenuOnSelection(page);
    await clickMenu('设为网页链接');
    await expect
      .poll(() => lastChange(page))
      .toBe(
        '<p>visit <a target="_blank" rel="noopener noreferrer nofollow" class="editor-link" href="https://example.com" data-link-kind="web">example.com</a> today</p>',
      );
    expect(await page.locator('.editor-prompt').count()).toBe(0);
  });

  // Without a selection the menu offers to insert links only over an existing link;
  // the new link goes in at the caret, which the right click put at the link's end.
  async function openMenuAtEndOf(selector: string) {
    const box = (await page.locator(selector).boundingBox())!;
    await page.mouse.click(box.x + box.width - 1, box.y + box.height / 2, { button: 'right' });
    await page.waitForSelector('.editor-context-menu');
  }

  it('inserts a file link named after the file the user types', async () => {
    await resetEditor(page, '<p>see <a href="https://x.org/" data-link-kind="web">web</a></p>');
    await openMenuAtEndOf('.rich-editor-prosemirror a');
    await clickMenu('插入文件链接');
    expect(await page.textContent('.editor-prompt-message')).toContain('输入文件或文件夹路径');
    await answerPrompt('  /Users/me/报告.pdf ');
    await expectBlocks(page, ['see web报告.pdf']);
    expect(await lastChange(page)).toContain(
      '<a class="editor-link" href="quillmere-file://%2FUsers%2Fme%2F%E6%8A%A5%E5%91%8A.pdf" data-link-kind="file">报告.pdf</a>',
    );
    await page.click('.rich-editor-prosemirror a:text-is("报告.pdf")');
    await expect.poll(() => bridge.callsOf('open_local_path').map((c) => c.args.path)).toEqual(['/Users/me/报告.pdf']);
  });

  it('proposes a web address from the clipboard and inserts it as its own text', async () => {
    await resetEditor(page, '<p>see <a href="quillmere-file://%2Ftmp" data-link-kind="file">tmp</a></p>');
    await clipboardHoldsText(page, '  docs.example.org/start ');
    await openMenuAtEndOf('.rich-editor-prosemirror a');
    await clickMenu('插入网页链接');
    await page.waitForSelector('.editor-prompt-input');
    expect(await page.textContent('.editor-prompt-message')).toContain('输入网页地址');
    expect(await page.inputValue('.editor-prompt-input')).toBe('https://docs.example.org/start');
    await page.click('.editor-prompt button:text-is("确定")');
    await expectBlocks(page, ['see tmphttps://docs.example.org/start']);
    expect(await page.getAttribute('.rich-editor-prosemirror a[data-link-kind="web"]', 'href')).toBe(
      'https://docs.example.org/start',
    );
  });

  it('says so when the address typed for a web link is refused, and adds no link', async () => {
    for (const address of ['javascript://%0aalert(1)', 'file:///etc/passwd']) {
      await resetEditor(page, '<p>see <a href="https://x.org/" data-link-kind="web">web</a></p>');
      await openMenuAtEndOf('.rich-editor-prosemirror a');
      await clickMenu('插入网页链接');
      await answerPrompt(address);
      await expect.poll(() => errors(page)).toEqual([LINK_REFUSED]);
      expect(await page.locator('.editor-context-menu').count()).toBe(0);
      expect(await blocks(page)).toEqual(['see web']);
      expect(await changes(page)).toEqual([]);
    }
  });

  it("proposes the link's own target and does nothing when the prompt is cancelled", async () => {
    await resetEditor(page, '<p>see <a href="https://x.org/old" data-link-kind="web">old</a></p>');
    await clipboardHoldsText(page, 'other.example.com');
    await openMenuAtEndOf('.rich-editor-prosemirror a');
    await clickMenu('插入网页链接');
    await page.waitForSelector('.editor-prompt-input');
    expect(await page.inputValue('.editor-prompt-input')).toBe('https://x.org/old');
    await page.keyboard.press('Escape');
    expect(await page.locator('.editor-prompt').count()).toBe(0);
    expect(await page.locator('.editor-context-menu').count()).toBe(0);
    expect(await blocks(page)).toEqual(['see old']);
  });
});

describe('saving a picture and the lightbox', () => {
  it('saves a picture from its menu through the save dialog', async () => {
    await resetEditor(page, `<p>x</p>${img('save-me.png')}`);
    await openMenuOn(page, '.editor-image');
    await clickMenu('另存为');
    await expect.poll(() => bridge.callsOf('export_pasted_image').map((c) => c.args)).toEqual([
      { filename: 'save-me.png', targetPath: '/tmp/saved.png' },
    ]);
    expect(bridge.callsOf('dialog.save')[0].args).toEqual({
      defaultPath: 'save-me.png',
      filters: [{ name: '图片', extensions: ['png'] }],
    });
    await expect.poll(() => page.locator('.editor-context-menu').count()).toBe(0);
  });

  it('proposes no filter for a name without an extension, and keeps the menu when cancelled', async () => {
    await resetEditor(page, `<p>x</p>${img('noext')}`);
    bridge.on('dialog.save', () => null);
    await openMenuOn(page, '.editor-image');
    await clickMenu('另存为');
    await expect.poll(() => bridge.callsOf('dialog.save').length).toBe(1);
    expect(bridge.callsOf('dialog.save')[0].args).toEqual({ defaultPath: 'noext' });
    expect(bridge.callsOf('export_pasted_image')).toEqual([]);
    expect(await page.locator('.editor-context-menu').count()).toBe(1);
    bridge.on('dialog.save', () => '/tmp/saved.png');
  });

  it('opens the lightbox on a double click and closes it every way', async () => {
    await resetEditor(page, `<p>x</p>${img('big.png')}`);
    await page.dblclick('.editor-image');
    await page.waitForSelector('.image-lightbox');
    expect(await page.textContent('.image-lightbox-copy')).toBe('big.png双击图片可预览，按 Esc 可关闭');
    expect(await page.getAttribute('.image-lightbox-body img', 'alt')).toBe('big.png');
    expect(await page.getAttribute('.image-lightbox-body img', 'src')).toMatch(/^data:image\/png/);

    await page.click('.image-lightbox-actions button:text-is("另存为")');
    await expect.poll(() => bridge.callsOf('export_pasted_image').length).toBe(1);
    expect(await page.locator('.image-lightbox').count()).toBe(1);

    await page.click('.image-lightbox-body');
    expect(await page.locator('.image-lightbox').count()).toBe(1);
    await page.click('.image-lightbox-actions button:text-is("关闭")');
    expect(await page.locator('.image-lightbox').count()).toBe(0);

    // Each time the lightbox is open before it is closed; else the closing would
    // prove nothing and a late opening would outlive the test.
    await page.dblclick('.editor-image');
    await page.waitForSelector('.image-lightbox');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.image-lightbox').count()).toBe(0);

    await page.dblclick('.editor-image');
    await page.waitForSelector('.image-lightbox');
    await page.mouse.click(4, 4);
    await expect.poll(() => page.locator('.image-lightbox').count()).toBe(0);
  });

  it('takes the dark theme in the overlays, outside the themed shell', async () => {
    await resetEditor(page, `<p>x</p>${img('dark.png')}`);
    await page.evaluate(() => window.editorFixture.setTheme('dark'));
    await openMenuOn(page, '.editor-image');
    const look = await page.$eval('.editor-context-menu', (menu) => ({
      inShell: menu.closest('.shell') !== null,
      background: getComputedStyle(menu).backgroundColor,
      text: getComputedStyle(menu.querySelector('button')!).color,
    }));
    expect(look).toEqual({ inShell: false, background: 'rgba(34, 36, 41, 0.98)', text: 'rgb(236, 238, 241)' });
  });
});
