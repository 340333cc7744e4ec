// The editing cycle of the main page: the draft, the 2-second autosave, forced
// saves when a field loses focus, flushes before another note opens, and the
// footer's live values. Timers run on Playwright's fake clock.
import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser } from './harness';
import { note, openMain, stamp, type MainPage } from './main-store';
import { formatNoteTime } from '../../src/shared/noteText';
import { INPUT_QUIET_MS } from '../../src/main/quietInput';

afterAll(closeBrowser);

const pill = (page: Page) => page.textContent('.save-pill');
const pillIs = (page: Page, value: string) =>
  page.waitForFunction((v) => document.querySelector('.save-pill')?.textContent === v, value);
const titleIs = (page: Page, value: string) =>
  page.waitForFunction((v) => (document.querySelector('.title-input') as HTMLInputElement | null)?.value === v, value);

/** Opens the page on a paused fake clock, so timers run only when the test says so. */
async function openPaused(notes = [note(1, 'one', '<p>body</p>'), note(2, 'two')]): Promise<MainPage> {
  const main = await openMain({ notes, fakeClock: true });
  await main.page.waitForSelector('.title-input');
  await main.page.clock.pauseAt(new Date('2024-06-01T12:00:00Z'));
  return main;
}

const saves = (main: MainPage) => main.bridge.callsOf('save_note').map((c) => c.args);

describe('autosave', { timeout: 90_000 }, () => {
  it('saves once, 2 seconds after the first unsaved change, and walks the pill through its states', async () => {
    const main = await openPaused();
    const { page } = main;
    expect(await pill(page)).toBe('已保存');
    await page.click('.title-input');
    await page.keyboard.press('End');
    await page.keyboard.type('ab');
    await pillIs(page, '等待保存');
    await page.clock.runFor(1500);
    await page.keyboard.type('c');
    await page.clock.runFor(499);
    expect(saves(main)).toEqual([]);

    const release = main.store.holdSaves();
    await page.clock.runFor(1);
    await pillIs(page, '正在保存');
    expect(saves(main)).toEqual([{ id: 2, title: 'twoabc', content: '<p></p>' }]);
    release();
    await pillIs(page, '已保存');
    const updated = formatNoteTime(main.store.get(2)!.updatedAt);
    await page.waitForFunction((t) => document.querySelector('.editor-time-meta')?.textContent?.includes(t), `更新于 ${updated}`);
    expect(await page.textContent('.note-card.active .note-card-heading')).toBe('twoabc');

    // A change undone within the pause saves nothing.
    await page.keyboard.type('x');
    await pillIs(page, '等待保存');
    await page.keyboard.press('Backspace');
    await pillIs(page, '已保存');
    await page.clock.runFor(5000);
    expect(saves(main)).toHaveLength(1);
    await main.context.close();
  });

  it('saves steady typing every 2 seconds although the keys never pause', async () => {
    const main = await openPaused();
    const { page } = main;
    await page.click('.rich-editor-prosemirror');
    await page.keyboard.press('End');
    // A key every 400 ms for 6 s.
    for (const key of 'abcdefghijklmno') {
      await page.keyboard.type(key);
      await page.clock.runFor(400);
    }
    await expect.poll(() => saves(main).length).toBe(3);
    // Each save carries what was typed up to two seconds after the oldest
    // change it sends: a, then f (typed at 2.0 s), then k (4.0 s).
    expect(saves(main).map((s) => s.content)).toEqual(['<p>abcde</p>', '<p>abcdefghij</p>', '<p>abcdefghijklmno</p>']);
    await main.context.close();
  });

  it('keeps a change made during a save waiting, and saves it when the returned note restarts the timer', async () => {
    const main = await openPaused();
    const { page } = main;
    await page.click('.title-input');
    await page.keyboard.press('End');
    await page.keyboard.type('1');
    const release = main.store.holdSaves();
    await page.clock.runFor(2000);
    await pillIs(page, '正在保存');
    await page.keyboard.type('2');
    await pillIs(page, '等待保存');
    release();
    await expect.poll(() => main.store.get(2)?.title).toBe('two1');
    expect(await pill(page)).toBe('等待保存');
    await page.clock.runFor(2000);
    await expect.poll(() => main.store.get(2)?.title).toBe('two12');
    await pillIs(page, '已保存');
    expect(saves(main).map((s) => s.title)).toEqual(['two1', 'two12']);
    await main.context.close();
  });

  it('saves at once when a field loses focus, even unchanged, and counts characters', async () => {
    const main = await openPaused([note(1, ' ab', '<p>c d</p>', 1, 1)]);
    const { page } = main;
    expect(await page.textContent('.character-count')).toBe('4字符');
    await page.click('.title-input');
    await page.click('.search-field input');
    await expect.poll(() => saves(main)).toEqual([{ id: 1, title: ' ab', content: '<p>c d</p>' }]);
    await expect.poll(() => main.store.get(1)!.updatedAt).not.toBe(stamp(1));

    // Typing in the editor, then leaving it.
    await page.click('.rich-editor-prosemirror');
    await page.keyboard.press('End');
    await page.keyboard.type('ef');
    await page.waitForFunction(() => document.querySelector('.character-count')?.textContent === '6字符');
    await page.click('.search-field input');
    await expect.poll(() => main.store.get(1)?.content).toBe('<p>c def</p>');
    await pillIs(page, '已保存');
    await main.context.close();
  });
});

describe('saves that fail', { timeout: 90_000 }, () => {
  const bannerIs = (page: Page, text: string) =>
    page.waitForFunction((t) => document.querySelector('.error-banner')?.textContent === t, text);

  it('are tried again after 1, 2, 4 … up to 30 s until one goes through, the reason on the banner meanwhile', async () => {
    const main = await openPaused();
    const { page, store } = main;
    // Each try fails with its own text, so the test knows when the page has taken the answer.
    const failWith = (n: number) => (store.saveFailure = `数据库正被其他程序占用 ${n}`);
    failWith(1);
    await page.fill('.title-input', 'edited');
    await page.clock.runFor(2000);
    await expect.poll(() => saves(main).length).toBe(1);
    await bannerIs(page, '自动保存失败：数据库正被其他程序占用 1');
    await pillIs(page, '保存失败');

    let tries = 1;
    for (const delay of [1000, 2000, 4000, 8000, 16_000, 30_000, 30_000]) {
      failWith(tries + 1);
      await page.clock.runFor(delay - 1);
      expect(saves(main)).toHaveLength(tries);
      await page.clock.runFor(1);
      await expect.poll(() => saves(main).length).toBe(++tries);
      await bannerIs(page, `自动保存失败：数据库正被其他程序占用 ${tries}`);
      expect(await pill(page)).toBe('保存失败');
    }
    expect(saves(main).every((args) => args.title === 'edited')).toBe(true);

    store.saveFailure = null;
    await page.clock.runFor(30_000);
    await pillIs(page, '已保存');
    expect(store.get(2)?.title).toBe('edited');
    await page.waitForFunction(() => document.querySelector('.error-banner') === null);
    // Nothing is tried once a save went through.
    await page.clock.runFor(60_000);
    expect(saves(main)).toHaveLength(tries + 1);
    await main.context.close();
  });

  it('keep the pill at 保存失败 while typing goes on, and the next try sends the newest draft', async () => {
    const main = await openPaused();
    const { page, store } = main;
    store.saveFailure = '磁盘已满';
    await page.fill('.title-input', 'first');
    await page.clock.runFor(2000);
    await bannerIs(page, '自动保存失败：磁盘已满');

    await page.fill('.title-input', 'first and second');
    expect(await pill(page)).toBe('保存失败');
    store.saveFailure = null;
    await page.clock.runFor(1000);
    await expect.poll(() => store.get(2)?.title).toBe('first and second');
    await pillIs(page, '已保存');
    expect(saves(main).map((args) => args.title)).toEqual(['first', 'first and second']);
    await main.context.close();
  });

  it('a store opened read-only shows why until it can write again', async () => {
    const main = await openMain({
      notes: [note(1, 'one', '<p>body</p>')],
      fakeClock: true,
      prepare: (_, store) => (store.readOnlyReason = '磁盘已满'),
    });
    const { page, store, bridge } = main;
    await page.clock.pauseAt(new Date('2024-06-01T12:00:00Z'));
    await page.waitForFunction(() => document.querySelector('.store-notice')?.textContent?.includes('磁盘已满'));
    expect(await page.textContent('.note-card .note-card-heading')).toBe('one');

    // Asked again with a growing pause; the notice goes once the store can write.
    const asked = bridge.callsOf('store_status').length;
    store.readOnlyReason = null;
    await page.clock.runFor(30_000);
    await page.waitForFunction(() => document.querySelector('.store-notice') === null);
    expect(bridge.callsOf('store_status').length).toBeGreaterThan(asked);
    await main.context.close();
  });
});

describe('flushing before the page moves on', { timeout: 90_000 }, () => {
  it('opens another note only after the edits are saved, and never over a failed save', async () => {
    const main = await openPaused();
    const { page, store, bridge } = main;
    await page.fill('.title-input', 'edited');
    store.saveFailure = 'disk I/O error';

    // Leaving the title field saves, then the flush before opening saves again: both fail.
    await page.click('.note-card:has-text("one") .note-card-summary');
    await expect.poll(() => saves(main).length).toBe(2);
    await pillIs(page, '保存失败');
    expect(await page.textContent('.error-banner')).toBe('自动保存失败：disk I/O error');
    expect(await page.inputValue('.title-input')).toBe('edited');
    expect(await page.textContent('.editor-note-badge')).toBe('笔记2');

    await page.click('.new-note-button');
    await expect.poll(() => saves(main).length).toBe(3);
    await pillIs(page, '保存失败');
    expect(bridge.callsOf('create_note')).toHaveLength(0);
    expect(await page.inputValue('.title-input')).toBe('edited');

    // The window still hides, with the draft kept.
    await page.click('button[aria-label="隐藏"]');
    await expect.poll(() => bridge.callsOf('hide_main_window').length).toBe(1);
    expect(await page.inputValue('.title-input')).toBe('edited');

    // Typing again keeps the pill at the failure; once a save succeeds the
    // other note opens, and the failure's banner goes.
    store.saveFailure = null;
    await page.click('.title-input');
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    expect(await pill(page)).toBe('保存失败');
    await page.click('.note-card:has-text("one") .note-card-summary');
    await titleIs(page, 'one');
    expect(store.get(2)?.title).toBe('edited!');
    expect(await pill(page)).toBe('已保存');
    expect(await page.$('.error-banner')).toBeNull();
    await main.context.close();
  });

  it('a click on the open note card does nothing, not even a save', async () => {
    const main = await openPaused();
    await main.page.fill('.title-input', 'changed');
    await main.page.click('.search-field input');
    await expect.poll(() => saves(main).length).toBe(1);
    await main.page.click('.note-card.active .note-card-summary');
    await main.page.clock.runFor(500);
    expect(saves(main)).toHaveLength(1);
    await main.context.close();
  });

  it('quillmereFlushBeforeQuit saves unsaved edits and reports whether it could', async () => {
    const main = await openPaused();
    const { page, store } = main;
    const flush = async () => {
      const answer = page.evaluate(() => window.quillmereFlushBeforeQuit!());
      await page.clock.runFor(INPUT_QUIET_MS);
      return answer;
    };

    expect(await flush()).toBe(true);
    expect(saves(main)).toEqual([]);

    await page.fill('.title-input', 'before quit');
    store.saveFailure = 'database is locked';
    expect(await flush()).toBe(false);
    store.saveFailure = null;
    expect(await flush()).toBe(true);
    expect(store.get(2)?.title).toBe('before quit');
    await main.context.close();
  });

  it('quillmereFlushBeforeQuit saves the keys that reach the page while it waits for the keyboard to fall silent', async () => {
    const main = await openPaused();
    const { page, store } = main;
    await page.click('.rich-editor-prosemirror');
    await page.keyboard.type('ab');
    // The program's request overtakes keys the web view has not handed over yet.
    const answer = page.evaluate(() => window.quillmereFlushBeforeQuit!());
    await expect.poll(() => saves(main).map((s) => s.content)).toEqual(['<p>ab</p>']);
    await page.clock.runFor(INPUT_QUIET_MS - 50);
    await page.keyboard.type('c');
    await page.clock.runFor(INPUT_QUIET_MS - 50);
    await page.keyboard.type('d');
    await page.clock.runFor(INPUT_QUIET_MS);
    expect(await answer).toBe(true);
    expect(store.get(2)?.content).toBe('<p>abcd</p>');
    expect(saves(main).at(-1)?.content).toBe('<p>abcd</p>');
    await main.context.close();
  });
});
