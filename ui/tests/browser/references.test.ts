// Note references in the main page: inserting them from a note card, following
// them into the preview window, keeping the preview in step with the list, the
// numbering and the theme, and every way the preview ends.
import { afterAll, describe, expect, it } from 'vitest';
import { inject } from 'vitest';
import type { Page } from 'playwright-core';
import { BridgeDouble, closeBrowser, dispatchEvent, newContext, openPage } from './harness';
import { FakeStore, note, stamp } from './main-store';
import { summaryOfNote } from './note-reading';
import {
  followReference,
  OPEN_KEY,
  openWithWindows,
  referenceTo,
  storedOpenFlag,
  storedPayload,
  type ReferencePage,
} from './references-program';
import { formatNoteTime } from '../../src/shared/noteText';

afterAll(closeBrowser);

const MISSING = '引用的笔记不存在，可能已被删除。';
const OPEN_FIRST = '请先打开一条笔记，再插入引用。';

const card = (title: string) => `.note-card:has(.note-card-heading:text-is("${title}"))`;
const banner = (page: Page) => page.$eval('.error-banner', (el) => el.textContent).catch(() => null);
const creates = (main: ReferencePage) => main.bridge.callsOf('webview.create').length;
const destroys = (main: ReferencePage) => main.bridge.callsOf('window.destroy').length;
const previewOpen = (main: ReferencePage) => main.windows.windows.has('note-preview');
const titles = (main: ReferencePage) => main.bridge.callsOf('window.set_title').map((c) => c.args.title);
/** Calls about windows: any hand-over to the opener makes at least one. */
const windowCalls = (main: ReferencePage) =>
  main.bridge.calls.filter((c) => c.name.startsWith('window.') || c.name.startsWith('webview.')).length;

/** Lets the page's pending renders, effects and bridge calls run. */
async function settle(page: Page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 300))));
}

describe('following a reference', { timeout: 120_000 }, () => {
  it('opens the preview window beside the main window with the note in storage', async () => {
    const main = await openWithWindows({
      notes: [note(1, 'one', referenceTo(2, 'two'), 1, 10), note(2, 'two', '<p>second body</p>', 2, 3)],
    });
    const { page, bridge } = main;
    await followReference(page);
    await expect.poll(() => creates(main)).toBe(1);
    expect(bridge.callsOf('webview.create')[0]!.args).toMatchObject({
      label: 'note-preview',
      url: 'preview-note.html',
      title: '笔记2',
      // Main window at 100, 80, 900 × 700 on a scale-1 screen of 1920 × 1080.
      x: 1008,
      y: 148,
      width: 356,
      height: 604,
      parent: 'main',
    });
    expect(await storedPayload(page)).toEqual({
      noteId: 2,
      noteLabel: '笔记2',
      title: 'two',
      content: 'second body',
      createdAt: formatNoteTime(stamp(2)),
      updatedAt: formatNoteTime(stamp(3)),
      theme: 'light',
    });
    expect(await storedOpenFlag(page)).toBe('1');
    await expect.poll(() => bridge.callsOf('window.show').length).toBe(1);

    // The same reference again leaves the open window as it is.
    await followReference(page);
    await settle(page);
    expect(creates(main)).toBe(1);

    // The window went away without the page hearing of it: following the
    // reference again creates it anew.
    main.windows.windows.delete('note-preview');
    await followReference(page);
    await expect.poll(() => creates(main)).toBe(2);
    await main.context.close();
  });

  it('shows the missing-note message for a deleted note and closes the open preview', async () => {
    const main = await openWithWindows({
      notes: [note(1, 'one', referenceTo(2, 'two') + referenceTo(9), 1, 10), note(2, 'two', '<p></p>', 2, 2)],
    });
    const { page } = main;
    await followReference(page, 0);
    await expect.poll(() => previewOpen(main)).toBe(true);

    await followReference(page, 1);
    await expect.poll(() => banner(page)).toBe(MISSING);
    await expect.poll(() => previewOpen(main)).toBe(false);
    expect(await storedOpenFlag(page)).toBe('0');
    expect(creates(main)).toBe(1);

    // Following an existing note clears the message.
    await followReference(page, 0);
    await expect.poll(() => creates(main)).toBe(2);
    expect(await banner(page)).toBeNull();
    await main.context.close();
  });

  it('refreshes the preview for its own note only and never sends an unchanged payload twice', async () => {
    const main = await openWithWindows({
      notes: [note(1, 'one', referenceTo(2, 'two') + referenceTo(1, 'one'), 1, 10), note(2, 'two', '<p></p>', 2, 2)],
    });
    const { page, bridge } = main;
    await followReference(page, 0);
    await expect.poll(() => bridge.callsOf('window.show').length).toBe(1);
    const sent = await storedPayload(page);
    const before = windowCalls(main);

    // A saved edit of another note changes the list, not the previewed payload.
    await page.click('.title-input');
    await page.keyboard.press('End');
    await page.keyboard.type('x');
    await page.click('.rich-editor-prosemirror');
    await page.waitForSelector(`${card('onex')}`);
    await expect.poll(() => main.store.get(1)?.title).toBe('onex');
    await settle(page);
    expect(windowCalls(main)).toBe(before);
    expect(await storedPayload(page)).toEqual(sent);

    // A reference to the open note itself previews it, and its saved edits follow.
    await followReference(page, 1);
    await expect.poll(async () => (await storedPayload(page))?.noteId).toBe(1);
    expect((await storedPayload(page))?.title).toBe('onex');
    await page.click('.title-input');
    await page.keyboard.press('End');
    await page.keyboard.type('y');
    await page.click('.rich-editor-prosemirror');
    await expect.poll(async () => (await storedPayload(page))?.title).toBe('onexy');
    expect(creates(main)).toBe(1);
    await main.context.close();
  });
});

describe('keeping the preview in step', { timeout: 120_000 }, () => {
  it('re-sends the payload for a new theme and a new number, and closes it when its note is deleted', async () => {
    const main = await openWithWindows({
      notes: [note(1, 'a', '<p></p>', 1, 1), note(2, 'b', '<p>bee</p>', 2, 2), note(3, 'c', referenceTo(2, 'b'), 3, 10)],
    });
    const { page, store } = main;
    await followReference(page);
    await expect.poll(async () => (await storedPayload(page))?.noteLabel).toBe('笔记2');

    await page.click('.gear-button');
    await page.click('.settings-choice:text-is("深色")');
    await expect.poll(async () => (await storedPayload(page))?.theme).toBe('dark');
    await page.keyboard.press('Escape');
    expect(creates(main)).toBe(1);

    // Declining the confirmation leaves the preview as it was.
    store.confirmAnswer = false;
    await page.click(`${card('a')} .note-card-delete`);
    await expect.poll(() => store.questions.length).toBe(1);
    await settle(page);
    expect((await storedPayload(page))?.noteLabel).toBe('笔记2');

    // Deleting a note created before the previewed one renumbers it.
    store.confirmAnswer = true;
    await page.click(`${card('a')} .note-card-delete`);
    await expect.poll(async () => (await storedPayload(page))?.noteLabel).toBe('笔记1');
    // The payload is stored before the window's title is set: wait for both.
    await expect.poll(() => titles(main).at(-1)).toBe('笔记1');
    expect(await storedPayload(page)).toMatchObject({ noteId: 2, title: 'b', content: 'bee', theme: 'dark' });
    expect(previewOpen(main)).toBe(true);

    await page.click(`${card('b')} .note-card-delete`);
    await expect.poll(() => previewOpen(main)).toBe(false);
    expect(await storedOpenFlag(page)).toBe('0');
    // The open note stays open; its reference now names the deleted note by id.
    expect(await page.inputValue('.title-input')).toBe('c');
    expect(creates(main)).toBe(1);
    await main.context.close();
  });

  it('ends the preview on a close request, on the preview page closing itself, on another note and on hiding, not on minimising', async () => {
    const main = await openWithWindows({
      notes: [note(1, 'one', referenceTo(2, 'two'), 1, 10), note(2, 'two', '<p></p>', 2, 2)],
    });
    const { page, context } = main;
    const reopen = async (count: number) => {
      await followReference(page);
      await expect.poll(() => creates(main)).toBe(count);
      expect(previewOpen(main)).toBe(true);
    };
    const closed = async () => {
      await expect.poll(() => previewOpen(main)).toBe(false);
      expect(await storedOpenFlag(page)).toBe('0');
    };

    await reopen(1);
    await dispatchEvent(page, 'note-preview-close-request', null);
    await closed();

    // The preview page's own close reaches the main page as a storage change.
    await reopen(2);
    const other = await context.newPage();
    await other.goto(inject('baseUrl') + '/donate-qr.jpg');
    await other.evaluate((key) => localStorage.setItem(key, '0'), OPEN_KEY);
    await closed();
    await other.close();

    await reopen(3);
    await page.click(`${card('two')} .note-card-heading`);
    await closed();
    await page.click(`${card('one')} .note-card-heading`);
    await page.waitForFunction(() => (document.querySelector('.title-input') as HTMLInputElement).value === 'one');

    const pageVisibility = (state: 'hidden' | 'visible') =>
      page.evaluate((value) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => value });
        document.dispatchEvent(new Event('visibilitychange'));
      }, state);

    // Minimising the main window: the web view says "hidden" as well, but the
    // window is still visible to the program, and the preview stays.
    await reopen(4);
    const destroyed = destroys(main);
    await pageVisibility('hidden');
    await settle(page);
    expect(previewOpen(main)).toBe(true);
    expect(destroys(main)).toBe(destroyed);
    expect(main.bridge.callsOf('window.is_visible').length).toBeGreaterThan(0);
    await pageVisibility('visible');

    // Hiding the main window destroys the preview window from the program's
    // side; the page forgets it, so a later save does not bring it back.
    main.windows.mainVisible = false;
    await pageVisibility('hidden');
    await closed();
    main.windows.mainVisible = true;
    await pageVisibility('visible');
    await page.click('.title-input');
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    await page.click('.rich-editor-prosemirror');
    await expect.poll(() => main.store.get(1)?.title).toBe('one!');
    await settle(page);
    expect(creates(main)).toBe(4);
    expect(destroys(main)).toBeGreaterThanOrEqual(4);
    await context.close();
  });
});

describe('inserting a reference', { timeout: 120_000 }, () => {
  it('puts a link to the card note at the caret and saves it, without opening that note', async () => {
    const main = await openWithWindows({
      notes: [note(1, 'one', '<p>body</p>', 1, 10), note(2, '  two  ', '<p></p>', 2, 2), note(3, '', '<p></p>', 3, 3)],
    });
    const { page, bridge } = main;
    await page.click('.rich-editor-prosemirror');
    await page.keyboard.press('Control+End');
    await page.click(`${card('two')} .note-card-reference`);
    await page.click(`${card('未命名笔记')} .note-card-reference`);
    await page.click(`${card('one')} .note-card-reference`);
    const links = () =>
      page.$$eval('.rich-editor-prosemirror a[data-link-kind="note"]', (els) =>
        els.map((el) => [el.getAttribute('href'), el.textContent]),
      );
    // A blank title gives the note label; a note may refer to itself.
    await expect.poll(links).toEqual([
      ['quillmere-note://2', 'two'],
      ['quillmere-note://3', '笔记3'],
      ['quillmere-note://1', 'one'],
    ]);
    expect(await page.inputValue('.title-input')).toBe('one');
    expect(await page.getAttribute('.note-card.active', 'aria-posinset')).toBe('1');
    // The reference button keeps the editor's focus, so the two-second autosave saves it.
    await expect.poll(() => main.store.get(1)?.content ?? '', { timeout: 6000 }).toContain('quillmere-note://3');
    expect(bridge.callsOf('save_note').every((c) => c.args.id === 1)).toBe(true);
    await main.context.close();
  });

  it('asks to open a note first when none is open, and changes nothing', async () => {
    // The first fetch opens nothing when it lands while a search matches no note.
    const store = new FakeStore([note(1, 'one', '<p>body</p>'), note(2, 'two')]);
    const bridge = store.install(new BridgeDouble());
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    bridge.on('list_note_summaries', async () => {
      await held;
      return store.notes.map(summaryOfNote);
    });
    const context = await newContext();
    const page = await openPage(context, '/index.html', bridge);
    await page.fill('.search-field input', 'zzz');
    release();
    await page.waitForFunction(() => document.querySelector('.sidebar')?.getAttribute('aria-busy') === 'false');
    await page.fill('.search-field input', '');
    await page.waitForSelector(card('two'));
    expect(await page.$('.editor-empty')).not.toBeNull();

    await page.click(`${card('two')} .note-card-reference`);
    await expect.poll(() => banner(page)).toBe(OPEN_FIRST);
    expect(await page.$('.title-input')).toBeNull();
    expect(bridge.callsOf('save_note')).toEqual([]);
    expect(store.get(1)?.content).toBe('<p>body</p>');
    await context.close();
  });
});
