// The note body editor in Chromium: loading, change reports, keys, links,
// note references and undo. Clipboard, menu and lightbox: editor-menu.test.ts.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  blocks,
  centerOf,
  changes,
  editorBridge,
  errors,
  expectBlocks,
  lastChange,
  openEditor,
  placeCaret,
  resetEditor,
  setLabels,
  setValue,
  SlowPictures,
  type EditorPage,
} from './editor-page';
import { closeBrowser, type BridgeDouble } from './harness';

const slow = new SlowPictures();
let shared: EditorPage;
let page: Page;
let bridge: BridgeDouble;

beforeAll(async () => {
  shared = await openEditor(editorBridge(slow));
  page = shared.page;
  bridge = shared.bridge;
});

afterAll(async () => {
  await shared?.context.close();
  await closeBrowser();
});

beforeEach(() => {
  bridge.calls.length = 0;
});

const img = (name: string) => `<img class="editor-image" src="quillmere-image://${name}" alt="${name}" data-image-name="${name}">`;
const noteRef = (id: number, text: string) =>
  `<a class="editor-link" href="quillmere-note://${id}" data-link-kind="note">${text}</a>`;

describe('the editor box', () => {
  it('shows the placeholder while empty and sizes its text from the font size', async () => {
    await resetEditor(page, '<p></p>');
    await expect
      .poll(() => page.getAttribute('.rich-editor-prosemirror p', 'data-placeholder'))
      .toBe('从这里开始记录。');
    await page.evaluate(() => window.editorFixture.setFontSize(18));
    await expect
      .poll(() => page.$eval('.rich-editor-prosemirror', (e) => getComputedStyle(e).fontSize))
      .toBe('18px');
    expect(await page.getAttribute('.rich-editor-prosemirror', 'spellcheck')).toBe('false');
  });
});

describe('loading a note', () => {
  it('shows every picture from the program, marks one that fails, and reports nothing', async () => {
    await resetEditor(page, `<p>before</p>${img('load-a.png')}${img('missing-b.png')}<p>after</p>`);
    await expectBlocks(page, ['before', '[img:load-a.png]', '[img:missing-b.png]', 'after']);
    await expect
      .poll(() => page.$$eval('.editor-image', (els) => els.map((e) => [e.getAttribute('src')?.slice(0, 15), e.getAttribute('alt')])))
      .toEqual([
        ['data:image/png;', 'load-a.png'],
        ['quillmere-image', 'missing-b.png（加载失败）'],
      ]);
    expect(bridge.callsOf('resolve_pasted_image').map((c) => c.args.filename).sort()).toEqual(['load-a.png', 'missing-b.png']);
    expect(await changes(page)).toEqual([]);
  });

  it('asks again for a picture that failed when the note is next loaded, and never writes the failure into it', async () => {
    const note = `<p>text</p>${img('returning-a.png')}`;
    const shown = () => page.$$eval('.editor-image', (els) => els.map((e) => [e.getAttribute('src')?.slice(0, 15), e.getAttribute('alt')]));
    await resetEditor(page, note);
    await expect.poll(shown).toEqual([['quillmere-image', 'returning-a.png（加载失败）']]);

    // An edit writes the picture as it is stored, without the mark.
    await placeCaret(page, 0, 4);
    await page.keyboard.type('!');
    await expect.poll(() => changes(page)).toEqual([`<p>text!</p>${img('returning-a.png')}`]);
    expect(bridge.callsOf('resolve_pasted_image')).toHaveLength(1);

    // Another note, then this one again: the picture is asked for anew, and shows.
    await setValue(page, '<p>other</p>');
    await expectBlocks(page, ['other']);
    await setValue(page, note);
    await expect.poll(shown).toEqual([['data:image/png;', 'returning-a.png']]);
    expect(bridge.callsOf('resolve_pasted_image')).toHaveLength(2);
  });

  it('keeps the lines of a plain-text note apart and writes them back as paragraphs', async () => {
    await resetEditor(page, 'first line\r\nsecond < line & more\n\nfourth');
    await expectBlocks(page, ['first line', 'second < line & more', '', 'fourth']);
    expect(await changes(page)).toEqual([]);
    await placeCaret(page, 3, 6);
    await page.keyboard.type('!');
    await expect
      .poll(() => lastChange(page))
      .toBe('<p>first line</p><p>second &lt; line &amp; more</p><p></p><p>fourth!</p>');
  });

  it('reads foreign markup into paragraphs, links and pictures only', async () => {
    await resetEditor(page, '<h1>Head</h1><ul><li>one</li><li>two</li></ul><p><b>bold</b> <a href="https://x.org">x</a> <a href="javascript:alert(1)">bad</a></p>');
    await expectBlocks(page, ['Head', '- one', '- two', 'bold x bad']);
    expect(await page.$$eval('.rich-editor-prosemirror a', (links) => links.map((a) => a.getAttribute('href')))).toEqual([
      'https://x.org',
    ]);
  });
});

describe('reporting changes', () => {
  it('reports each change once, in the written form, and not the echo of it', async () => {
    await resetEditor(page, `<p>ab</p>${img('typing.png')}`);
    await expectBlocks(page, ['ab', '[img:typing.png]']);
    await placeCaret(page, 0, 2);
    await page.keyboard.type('cd');
    await expect.poll(() => changes(page)).toHaveLength(2);
    expect(await changes(page)).toEqual([
      `<p>abc</p><img class="editor-image" src="quillmere-image://typing.png" alt="typing.png" data-image-name="typing.png">`,
      `<p>abcd</p><img class="editor-image" src="quillmere-image://typing.png" alt="typing.png" data-image-name="typing.png">`,
    ]);
    // Typing asked the program nothing more: the picture's source is kept for the page's life.
    expect(bridge.callsOf('resolve_pasted_image')).toHaveLength(1);
  });

  it('leaves the document, caret and history alone when the value comes back unchanged', async () => {
    await resetEditor(page, '<p>hello</p>');
    await expectBlocks(page, ['hello']);
    await placeCaret(page, 0, 2);
    await page.keyboard.type('X');
    await expect.poll(() => changes(page)).toHaveLength(1);
    await page.keyboard.type('Y');
    await expectBlocks(page, ['heXYllo']);
    await page.keyboard.press('Control+z');
    await expectBlocks(page, ['hello']);
  });

  it('keeps keys that landed before a late echo of an earlier change arrives', async () => {
    // Under load a key can reach the document between the render that passes
    // an echo down and the effect that sees it: that echo is older than the document.
    await resetEditor(page, '<p>hello</p>');
    await expectBlocks(page, ['hello']);
    await page.evaluate(() => window.editorFixture.setEcho(false));
    await placeCaret(page, 0, 2);
    await page.keyboard.type('XY');
    await expect.poll(() => changes(page)).toHaveLength(2);
    const [first, second] = await changes(page);
    await setValue(page, first);
    await page.keyboard.type('Z');
    await expectBlocks(page, ['heXYZllo']);
    await setValue(page, second);
    await page.keyboard.type('W');
    await expectBlocks(page, ['heXYZWllo']);
    // A value that is no echo still loads.
    await setValue(page, '<p>other</p>');
    await expectBlocks(page, ['other']);
  });

  it('reports nothing typed into the note before while the next one is still loading', async () => {
    await resetEditor(page, '<p>before</p>');
    await expectBlocks(page, ['before']);
    await placeCaret(page, 0, 6);
    await page.evaluate(() =>
      window.editorFixture.setValue('<p>next</p><img src="quillmere-image://slow-typing.png" data-image-name="slow-typing.png">'),
    );
    await expect.poll(() => bridge.callsOf('resolve_pasted_image').length).toBe(1);
    await page.keyboard.type('!');
    await expectBlocks(page, ['before!']);
    slow.release('slow-typing.png');
    await expectBlocks(page, ['next', '[img:slow-typing.png]']);
    expect(await changes(page)).toEqual([]);
  });

  it('does not report a load of another note, even when its stored form differs', async () => {
    await resetEditor(page, '<p>a</p>');
    await expectBlocks(page, ['a']);
    await setValue(page, 'plain\ntext');
    await expectBlocks(page, ['plain', 'text']);
    expect(await changes(page)).toEqual([]);
  });
});

describe('undo and loads', () => {
  it('never undoes into the note that was open before', async () => {
    await resetEditor(page, '<p>note A</p>');
    await expectBlocks(page, ['note A']);
    await placeCaret(page, 0, 6);
    await page.keyboard.type(' edited');
    await expectBlocks(page, ['note A edited']);
    await setValue(page, '<p>note B</p>');
    await expectBlocks(page, ['note B']);
    const reported = (await changes(page)).length;
    await page.locator('.rich-editor-prosemirror').focus();
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await expectBlocks(page, ['note B']);
    expect((await changes(page)).length).toBe(reported);
  });

  it('does not undo the first load into the empty start document', async () => {
    await resetEditor(page, '<p>opened</p>');
    await expectBlocks(page, ['opened']);
    await page.locator('.rich-editor-prosemirror').focus();
    await page.keyboard.press('Control+z');
    await expectBlocks(page, ['opened']);
    expect(await changes(page)).toEqual([]);
  });
});

describe('note references', () => {
  const content = `<p>see ${noteRef(2, '周会')} now</p>`;

  it.each([
    ['Backspace right after it', 6, 'Backspace'],
    ['Backspace right before it', 4, 'Backspace'],
    ['Delete right before it', 4, 'Delete'],
  ])('%s deletes the whole reference', async (_name, offset, key) => {
    await resetEditor(page, content);
    await setLabels(page, { 2: '周会' });
    await expectBlocks(page, ['see 周会 now']);
    await placeCaret(page, 0, offset);
    await page.keyboard.press(key);
    await expectBlocks(page, ['see  now']);
    expect(await lastChange(page)).toBe('<p>see  now</p>');
  });

  it.each([
    ['Backspace in plain text', 2, 'Backspace', 'se 周会 now'],
    ['Delete in plain text', 8, 'Delete', 'see 周会 nw'],
  ])('%s deletes one character', async (_name, offset, key, text) => {
    await resetEditor(page, content);
    await setLabels(page, { 2: '周会' });
    await expectBlocks(page, ['see 周会 now']);
    await placeCaret(page, 0, offset);
    await page.keyboard.press(key);
    await expectBlocks(page, [text]);
  });

  it('Backspace in a web link deletes one character', async () => {
    await resetEditor(page, '<p>go <a href="https://x.org" data-link-kind="web">site</a></p>');
    await expectBlocks(page, ['go site']);
    await placeCaret(page, 0, 7);
    await page.keyboard.press('Backspace');
    await expectBlocks(page, ['go sit']);
  });

  it('relabels stale references when a note opens, and reports it', async () => {
    await resetEditor(page, '<p></p>');
    await setLabels(page, { 1: '新标题', 2: '笔记2' });
    await setValue(page, `<p>${noteRef(1, '旧标题')} ${noteRef(2, '笔记5')} ${noteRef(7, '笔记3')}</p>`);
    await expectBlocks(page, ['新标题 笔记2 笔记7']);
    const reported = await lastChange(page);
    expect(reported).toContain('>新标题</a>');
    expect(reported).toContain('>笔记7</a>');
  });

  it('relabels when the labels change, and reports it', async () => {
    await resetEditor(page, `<p>${noteRef(3, 'Old')}</p>`);
    await setLabels(page, { 3: 'Old' });
    await expectBlocks(page, ['Old']);
    await setLabels(page, { 3: 'Renamed' });
    await expectBlocks(page, ['Renamed']);
    await expect.poll(() => lastChange(page)).toContain('>Renamed</a>');
  });

  it('does not relabel the previous note while the next one is still loading', async () => {
    await resetEditor(page, `<p>${noteRef(4, 'A ref')}</p>`);
    await setLabels(page, { 4: 'A ref' });
    await expectBlocks(page, ['A ref']);
    const before = (await changes(page)).length;
    await page.evaluate(() => {
      window.editorFixture.setValue('<p>note B</p><img src="quillmere-image://slow-1.png" data-image-name="slow-1.png">');
      window.editorFixture.setLabels({ 4: 'Changed' });
    });
    await expect.poll(() => bridge.callsOf('resolve_pasted_image').length).toBe(1);
    expect(await blocks(page)).toEqual(['A ref']);
    expect((await changes(page)).length).toBe(before);
    slow.release('slow-1.png');
    await expectBlocks(page, ['note B', '[img:slow-1.png]']);
    expect((await changes(page)).length).toBe(before);
  });

  it('inserts a reference at the caret; typing after it adds plain text', async () => {
    await resetEditor(page, '<p>ab</p>');
    await expectBlocks(page, ['ab']);
    await placeCaret(page, 0, 1);
    await page.evaluate(() => window.editorFixture.insertNoteReference(6, '  '));
    await page.keyboard.type('z');
    await expectBlocks(page, ['a笔记6zb']);
    expect(await lastChange(page)).toBe('<p>a<a class="editor-link" href="quillmere-note://6" data-link-kind="note">笔记6</a>zb</p>');
  });
});

describe('pictures and the gap beside them', () => {
  it('opens a note that begins with a picture without selecting it', async () => {
    await resetEditor(page, `${img('first.png')}<p>text</p>`);
    await setLabels(page, { 3: 'R' });
    await expectBlocks(page, ['[img:first.png]', 'text']);
    await page.evaluate(() => window.editorFixture.insertNoteReference(3, 'R'));
    await expectBlocks(page, ['[img:first.png]', 'Rtext']);
  });

  it('typing in the gap before a picture makes a paragraph there', async () => {
    await resetEditor(page, `${img('gap-1.png')}${img('gap-2.png')}<p>x</p>`);
    await expectBlocks(page, ['[img:gap-1.png]', '[img:gap-2.png]', 'x']);
    await placeCaret(page, 2, 0);
    // The first ArrowLeft selects the picture, the second puts the caret in the gap before it.
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => page.locator('.ProseMirror-gapcursor').count()).toBe(1);
    await page.keyboard.type('hi');
    await expectBlocks(page, ['[img:gap-1.png]', 'hi', '[img:gap-2.png]', 'x']);
  });

  it('Backspace in the gap between two pictures deletes the first; before the first it does nothing more', async () => {
    await resetEditor(page, `${img('gap-3.png')}${img('gap-4.png')}<p>x</p>`);
    await expectBlocks(page, ['[img:gap-3.png]', '[img:gap-4.png]', 'x']);
    await placeCaret(page, 2, 0);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Backspace');
    await expectBlocks(page, ['[img:gap-4.png]', 'x']);
    await page.keyboard.press('Backspace');
    await expectBlocks(page, ['[img:gap-4.png]', 'x']);
  });

  it('one click selects a picture', async () => {
    await resetEditor(page, `<p>x</p>${img('click.png')}`);
    await expectBlocks(page, ['x', '[img:click.png]']);
    const { x, y } = await centerOf(page, '.editor-image');
    await page.mouse.click(x, y);
    await expect.poll(() => page.locator('.editor-image.ProseMirror-selectednode').count()).toBe(1);
    expect(await page.locator('.image-lightbox').count()).toBe(0);
  });
});

describe('following links', () => {
  const links =
    '<p><a href="https://example.org/a" data-link-kind="web">web</a> <a href="quillmere-file://%2Ftmp%2Fa%20b.txt" data-link-kind="file">file</a> <a href="quillmere-note://12" data-link-kind="note">note</a> <a href="https://example.org/b">bare</a></p>';

  it('one click follows a web, a file and a note link', async () => {
    await resetEditor(page, links);
    await setLabels(page, { 12: 'note' });
    await expectBlocks(page, ['web file note bare']);
    for (const text of ['web', 'file', 'note', 'bare']) await page.click(`.rich-editor-prosemirror a:text-is("${text}")`);
    await expect.poll(() => bridge.callsOf('opener.open_url').map((c) => c.args.url)).toEqual([
      'https://example.org/a',
      'https://example.org/b',
    ]);
    expect(bridge.callsOf('open_local_path').map((c) => c.args.path)).toEqual(['/tmp/a b.txt']);
    expect(await page.evaluate(() => window.editorFixture.noteOpens)).toEqual([12]);
  });

  it.each([
    ['文件或文件夹不存在。', '文件或文件夹不存在。'],
    [
      '没有打开“tool.sh”：它是可执行文件或启动器，为安全起见只在文件管理器中显示它。',
      '没有打开“tool.sh”：它是可执行文件或启动器，为安全起见只在文件管理器中显示它。',
    ],
    ['', '打开链接失败。'],
  ])('reports in the banner why a file link was not opened: %s', async (message, shown) => {
    await resetEditor(page, links);
    bridge.on('open_local_path', () => {
      throw message;
    });
    await expectBlocks(page, ['web file 笔记12 bare']);
    await page.click('.rich-editor-prosemirror a:text-is("file")');
    await expect.poll(() => errors(page)).toEqual([shown]);
    bridge.on('open_local_path', () => null);
  });
});
