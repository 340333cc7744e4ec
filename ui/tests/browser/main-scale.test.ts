// The main page with a list of summaries: the open note is read by id, the
// search is the program's answer shown in the page's order, and the search
// tables' first build shows its progress in the list's place.
import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, dispatchEvent } from './harness';
import { cardTitles, note, openMain, settledSearch } from './main-store';
import { matchesQuery } from './note-reading';

afterAll(closeBrowser);

const card = (title: string) => `.note-card:has(.note-card-heading:text-is("${title}"))`;
const titleValue = (page: Page) => page.inputValue('.title-input');
/** Lets whatever answer is on its way reach the page and be rendered. */
const settle = (page: Page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

describe('notes read by id', { timeout: 90_000 }, () => {
  it('opens the first note and every clicked one through get_note, and keeps the open note when that fails', async () => {
    const { page, context, bridge } = await openMain({
      notes: [note(1, 'one', '<p>first body</p>', 1, 20), note(2, 'two', '<p>second body</p>', 2, 10)],
    });
    await page.waitForSelector('.rich-editor-prosemirror');
    expect(await titleValue(page)).toBe('one');
    expect(await page.textContent('.rich-editor-prosemirror')).toBe('first body');
    expect(bridge.callsOf('get_note').map((c) => c.args)).toEqual([{ id: 1 }]);
    // The card's text is the summary's excerpt.
    expect(await page.textContent(`${card('two')} .note-card-summary`)).toBe('second body');

    await page.click(`${card('two')} .note-card-heading`);
    await expect.poll(() => page.textContent('.rich-editor-prosemirror')).toBe('second body');
    expect(await titleValue(page)).toBe('two');
    expect(bridge.callsOf('get_note').map((c) => c.args)).toEqual([{ id: 1 }, { id: 2 }]);

    bridge.on('get_note', () => {
      throw 'database is locked';
    });
    await page.click(`${card('one')} .note-card-heading`);
    await page.waitForSelector('.error-banner');
    expect(await page.textContent('.error-banner')).toBe('打开笔记失败。');
    expect(await titleValue(page)).toBe('two');
    expect(bridge.callsOf('list_notes')).toEqual([]);
    await context.close();
  });
});

describe('a deleted note', { timeout: 90_000 }, () => {
  it('never stays open when the note to open next cannot be read', async () => {
    const { page, context, bridge } = await openMain({
      notes: [note(1, 'one', '<p></p>', 1, 20), note(2, 'two', '<p></p>', 2, 10)],
    });
    await page.waitForSelector('.title-input');
    bridge.on('get_note', () => {
      throw 'database is locked';
    });
    await page.click('.editor-footer .compact-button');
    await page.waitForSelector('.editor-empty');
    expect(await page.textContent('.error-banner')).toBe('打开笔记失败。');
    expect(await cardTitles(page)).toEqual(['two']);
    expect(bridge.callsOf('get_note').at(-1)?.args).toEqual({ id: 2 });
    await context.close();
  });
});

describe('searching through the program', { timeout: 90_000 }, () => {
  it('shows the newest query’s answer in the list’s own order, and a blank query without asking', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let lateAnswered = false;
    const { page, context, bridge } = await openMain({
      notes: [note(1, 'alpha', '<p></p>', 1, 30), note(2, 'alphabet', '<p></p>', 2, 10), note(3, 'beta', '<p></p>', 3, 20)],
      prepare: (double, fake) =>
        double.on('search_notes', async (args) => {
          const query = String(args.query);
          if (query === 'al') {
            // A slow answer, overtaken by the next query's; and wrong, so that showing it would show.
            await held;
            lateAnswered = true;
            return [3];
          }
          // Ids in an order of the store's own, not the list's.
          return fake.notes.filter((n) => matchesQuery(n, query)).map((n) => n.id).sort((a, b) => a - b);
        }),
    });
    await page.fill('.search-field input', 'al');
    await expect.poll(() => bridge.callsOf('search_notes').map((c) => c.args)).toEqual([{ query: 'al' }]);
    await page.fill('.search-field input', ' ALP ');
    await settledSearch(page, ' ALP ');
    // The page sends the trimmed text; the program lowercases it.
    expect(bridge.callsOf('search_notes').at(-1)?.args).toEqual({ query: 'ALP' });
    expect(await cardTitles(page)).toEqual(['alpha', 'alphabet']);
    expect(await page.textContent('.note-count')).toBe('2 条搜索结果');

    release();
    await expect.poll(() => lateAnswered).toBe(true);
    await settle(page);
    expect(await cardTitles(page)).toEqual(['alpha', 'alphabet']);
    expect(await page.getAttribute('.note-count', 'data-search')).toBe(' ALP ');

    // The order follows the sort mode, whatever order the ids came in.
    await page.click('.sort-toggle-inline');
    await expect.poll(() => cardTitles(page)).toEqual(['alphabet', 'alpha']);
    // The list fetched again: the same query is asked again.
    await expect
      .poll(() => bridge.callsOf('search_notes').map((c) => c.args.query))
      .toEqual(['al', 'ALP', 'ALP']);

    const asked = bridge.callsOf('search_notes').length;
    await page.fill('.search-field input', '  ');
    await settledSearch(page, '  ');
    expect(await cardTitles(page)).toEqual(['beta', 'alphabet', 'alpha']);
    expect(await page.textContent('.note-count')).toBe('3 条笔记');
    expect(bridge.callsOf('search_notes')).toHaveLength(asked);
    await context.close();
  });

  it('asks again when a saved note changes what matches', async () => {
    const { page, context } = await openMain({ notes: [note(1, 'one', '<p></p>', 1, 20), note(2, 'two', '<p></p>', 2, 10)] });
    await page.fill('.search-field input', 'zebra');
    await settledSearch(page, 'zebra');
    expect(await cardTitles(page)).toEqual([]);
    await page.waitForSelector('.title-input');
    await page.fill('.title-input', 'one zebra');
    await page.locator('.title-input').blur();
    await expect.poll(() => cardTitles(page)).toEqual(['one zebra']);
    expect(await page.textContent('.note-count')).toBe('1 条搜索结果');
    await context.close();
  });

  it('shows a failed search in the banner and keeps the list', async () => {
    const { page, context } = await openMain({
      notes: [note(1, 'one')],
      prepare: (double) =>
        double.on('search_notes', () => {
          throw 'database disk image is malformed';
        }),
    });
    await page.fill('.search-field input', 'on');
    await page.waitForSelector('.error-banner');
    expect(await page.textContent('.error-banner')).toBe('搜索失败。');
    expect(await cardTitles(page)).toEqual(['one']);
    await context.close();
  });
});

describe('building the search tables', { timeout: 90_000 }, () => {
  it('shows the progress in the list’s place once a build has run half a second, until it is done', async () => {
    const { page, context, bridge } = await openMain({ notes: [note(1, 'one'), note(2, 'two')], fakeClock: true });
    await page.clock.pauseAt(new Date('2024-06-01T12:00:00Z'));
    await expect
      .poll(() => bridge.callsOf('event.listen').map((c) => c.args.event))
      .toContain('search-index-progress');
    const progress = (percent: unknown) => dispatchEvent(page, 'search-index-progress', { percent });
    const shown = () => page.$eval('.sidebar', (el) => el.querySelector('.index-progress')?.textContent ?? null);

    // A build done within half a second never shows.
    await progress(30);
    await page.clock.runFor(400);
    await progress(100);
    await page.clock.runFor(1000);
    expect(await shown()).toBeNull();
    expect(await cardTitles(page)).toEqual(['two', 'one']);

    await progress(0);
    await page.clock.runFor(300);
    await progress(42);
    expect(await shown()).toBeNull();
    await page.clock.runFor(200);
    await expect.poll(shown).toBe('正在建立索引… 42%');
    expect(await page.$('.note-list')).toBeNull();
    expect(await page.textContent('.note-count')).toBe('2 条笔记');
    await progress(57);
    await expect.poll(shown).toBe('正在建立索引… 57%');
    // Something that is not a percent changes nothing.
    await progress('most');
    await progress(100);
    await expect.poll(shown).toBeNull();
    expect(await cardTitles(page)).toEqual(['two', 'one']);
    await context.close();
  });
});

describe('excerpts asked for when their cards come into view', { timeout: 90_000 }, () => {
  it('asks once per render for the cards in view, shows a blank line meanwhile, and keeps the answers', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const notes = Array.from({ length: 300 }, (_, i) => note(i + 1, `n${i + 1}`, `<p>body ${i + 1}</p>`, i + 1));
    const { page, context, bridge } = await openMain({
      notes,
      prepare: (double, fake) => {
        fake.listedExcerpts = 3;
        double.on('get_note_excerpts', async (args) => {
          await held;
          return (args.ids as number[]).filter((id) => fake.get(id)).map((id) => ({ id, excerpt: `body ${id}` }));
        });
      },
    });
    const summary = (id: number) => `.note-card[data-note-id="${id}"] .note-card-summary`;
    const asked = () => bridge.callsOf('get_note_excerpts').map((c) => c.args.ids as number[]);
    const rendered = () => page.$$eval('.note-card', (els) => els.map((el) => Number((el as HTMLElement).dataset.noteId)));

    await expect.poll(() => asked().length).toBeGreaterThan(0);
    await settle(page);
    // The first cards came with their excerpts; the others wait on a blank line
    // of the same height, never the invitation meant for notes without text.
    expect(await page.textContent(summary(300))).toBe('body 300');
    expect(await page.textContent(summary(297))).toBe('');
    const height = (id: number) => page.$eval(summary(id), (el) => el.getBoundingClientRect().height);
    expect(await height(297)).toBe(await height(300));
    const firstAsked = asked().flat();
    expect(asked().length).toBeLessThanOrEqual(2);
    // Every card on screen without its excerpt was asked for, and only the first
    // render's window (before the list knew its height) besides, never the list.
    for (const id of (await rendered()).filter((id) => id < 298)) expect(firstAsked).toContain(id);
    expect(firstAsked.length).toBeLessThan(30);

    release();
    await expect.poll(() => page.textContent(summary(297))).toBe('body 297');

    // Scrolling to the end asks, in one call, for the cards now in view only.
    const before = asked().length;
    await page.$eval('.note-list', (el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(() => page.textContent(summary(1))).toBe('body 1');
    expect(asked().length).toBe(before + 1);
    const inView = (await rendered()).filter((id) => id < 298 && !firstAsked.includes(id));
    expect(new Set(asked().at(-1))).toEqual(new Set(inView));
    expect(inView).toContain(1);

    // Cards seen before show their kept excerpts without asking again.
    await page.$eval('.note-list', (el) => (el.scrollTop = 0));
    await expect.poll(() => page.textContent(summary(297))).toBe('body 297');
    await settle(page);
    expect(asked().length).toBe(before + 1);
    const all = asked().flat();
    expect(all.length).toBe(new Set(all).size);
    await context.close();
  });
});
