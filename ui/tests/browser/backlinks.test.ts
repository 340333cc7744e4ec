// "被引用" under the editor: the notes linking to the open note, opened with a
// click after the usual flush, hidden when none, asked again after changes.
import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser } from './harness';
import { note, openMain } from './main-store';
import { referenceTo } from './references-program';

afterAll(closeBrowser);

const card = (title: string) => `.note-card:has(.note-card-heading:text-is("${title}"))`;
const entries = (page: Page) =>
  page.$$eval('.backlinks .backlink', (els) => els.map((el) => el.textContent ?? '')).catch(() => null);
const titleIs = (page: Page, value: string) =>
  page.waitForFunction((v) => (document.querySelector('.title-input') as HTMLInputElement | null)?.value === v, value);

describe('the backlinks section', { timeout: 90_000 }, () => {
  it('lists the linking notes newest first and opens one after saving the open note', async () => {
    const { page, context, bridge, store } = await openMain({
      notes: [
        note(1, 'target', '<p>body</p>', 1, 20),
        note(2, 'linker', referenceTo(1), 2, 5),
        note(3, '  ', referenceTo(1), 3, 6),
        note(12, 'twelve', '<p>nothing</p>', 4, 4),
        note(5, 'to twelve', referenceTo(12), 5, 7),
      ],
    });
    await titleIs(page, 'target');
    await expect.poll(() => entries(page)).toEqual(['未命名笔记', 'linker']);
    expect(await page.textContent('.backlinks .backlinks-heading')).toBe('被引用');
    expect(bridge.callsOf('list_backlinks').at(-1)!.args).toEqual({ id: 1 });

    // An unsaved edit is saved before the linking note opens.
    await page.click('.title-input');
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    await page.click('.backlinks .backlink:text-is("linker")');
    await titleIs(page, 'linker');
    // The edit was saved before the other note opened.
    expect(store.get(1)!.title).toBe('target!');
    const saveIndex = bridge.calls.findIndex((c) => c.name === 'save_note' && c.args.title === 'target!');
    const askIndex = bridge.calls.findIndex((c) => c.name === 'list_backlinks' && c.args.id === 2);
    expect(saveIndex).toBeGreaterThanOrEqual(0);
    expect(saveIndex).toBeLessThan(askIndex);

    // Nothing links to the note 2: the section is gone.
    await expect.poll(() => page.$('.backlinks')).toBeNull();
    expect(bridge.callsOf('list_backlinks').at(-1)!.args).toEqual({ id: 2 });
    await context.close();
  });

  it('asks again after a save and a deletion, and stays hidden when the program fails', async () => {
    const main = await openMain({
      notes: [note(1, 'one', '<p>body</p>', 1, 20), note(2, 'two', referenceTo(1), 2, 5), note(3, 'three', referenceTo(1), 3, 6)],
    });
    const { page, context, bridge } = main;
    await titleIs(page, 'one');
    await expect.poll(() => entries(page)).toEqual(['three', 'two']);

    // A reference to itself, saved: the note now lists itself, first (newest).
    await page.click('.rich-editor-prosemirror');
    await page.keyboard.press('Control+End');
    await page.click(`${card('one')} .note-card-reference`);
    await page.click('.title-input'); // leaving the editor saves at once
    await expect.poll(() => main.store.get(1)!.content).toContain('quillmere-note://1');
    await expect.poll(() => entries(page)).toEqual(['one', 'three', 'two']);

    await page.click(`${card('three')} .note-card-delete`);
    await expect.poll(() => entries(page)).toEqual(['one', 'two']);

    bridge.on('list_backlinks', () => {
      throw 'database is locked';
    });
    await page.click(`${card('two')} .note-card-heading`);
    await titleIs(page, 'two');
    await page.click(`${card('one')} .note-card-heading`);
    await titleIs(page, 'one');
    await expect.poll(() => page.$('.backlinks')).toBeNull();
    expect(await page.$('.error-banner')).toBeNull();
    await context.close();
  });
});

describe('exporting from the settings panel', { timeout: 90_000 }, () => {
  it('saves the open note, asks for a folder and shows the outcome in the panel', async () => {
    const main = await openMain({
      notes: [note(1, 'one', '<p>body</p>')],
      prepare: (bridge) => {
        bridge.on('dialog.open', () => '/home/me/导出');
        bridge.on('export_notes', () => ({ notes: 1, pictures: 2, missingPictures: [] }));
      },
    });
    const { page, context, bridge, store } = main;
    await titleIs(page, 'one');
    await page.click('.title-input');
    await page.keyboard.press('End');
    await page.keyboard.type('!');

    await page.click('button.gear-button');
    await page.click('.settings-popover button:text-is("导出全部笔记…")');
    await expect
      .poll(() => page.textContent('.settings-export-status').catch(() => null))
      .toBe('已导出 1 条笔记和 2 张图片到 /home/me/导出。');
    expect(store.get(1)!.title).toBe('one!');
    expect(bridge.callsOf('dialog.open')[0]!.args).toMatchObject({ directory: true, multiple: false });
    expect(bridge.callsOf('export_notes').map((c) => c.args)).toEqual([{ targetPath: '/home/me/导出' }]);

    // A failure shows the program's reason; a cancelled dialog exports nothing.
    bridge.on('export_notes', () => {
      throw '无法写入 /home/me/导出/one.md：No space left on device';
    });
    await page.click('.settings-popover button:text-is("导出全部笔记…")');
    await expect
      .poll(() => page.textContent('.settings-export-status[role="alert"]').catch(() => null))
      .toBe('导出失败。无法写入 /home/me/导出/one.md：No space left on device');
    bridge.on('dialog.open', () => null);
    await page.click('.settings-popover button:text-is("导出全部笔记…")');
    await expect.poll(() => page.$('.settings-export-status')).toBeNull();
    expect(bridge.callsOf('export_notes')).toHaveLength(2);
    await context.close();
  });
});
