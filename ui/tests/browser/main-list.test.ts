// The main page's note list: fetching, numbering, searching, sorting, opening,
// creating and deleting, with the program replaced by an in-memory store.
import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, dispatchEvent } from './harness';
import { cardBadges, cardTitles, note, openMain, settledSearch } from './main-store';
import { summaryOfNote } from './note-reading';

afterAll(closeBrowser);

const text = (page: Page, selector: string) => page.textContent(selector);
const card = (title: string) => `.note-card:has(.note-card-heading:text-is("${title}"))`;

async function search(page: Page, value: string) {
  await page.fill('.search-field input', value);
  await settledSearch(page, value);
}

describe('the note list', { timeout: 90_000 }, () => {
  it('shows an empty store as empty: nothing open, the empty box, a count of 0', async () => {
    const { page, context } = await openMain();
    expect(await text(page, '.editor-empty h2')).toBe('还没有笔记');
    expect(await page.isVisible('.empty-list')).toBe(true);
    expect(await text(page, '.empty-list')).toBe('没有找到匹配的笔记试试更短的关键词，或者直接新建一条。');
    expect(await text(page, '.note-count')).toBe('0 条笔记');
    expect(await page.$('.title-input')).toBeNull();
    await context.close();
  });

  it('numbers notes by creation, opens the newest and renumbers after a deletion', async () => {
    const { page, context, store, bridge } = await openMain({
      notes: [note(1, 'first', '<p></p>', 1, 10), note(2, 'second', '<p></p>', 2, 5), note(3, 'third', '<p></p>', 3, 3)],
    });
    // Sorted by time updated: the first note was updated last and opens.
    expect(await cardTitles(page)).toEqual(['first', 'second', 'third']);
    expect(await cardBadges(page)).toEqual(['笔记1', '笔记2', '笔记3']);
    expect(await page.inputValue('.title-input')).toBe('first');
    expect(await text(page, '.editor-note-badge')).toBe('笔记1');
    expect(await page.getAttribute('.note-card.active', 'aria-posinset')).toBe('1');

    await page.click(`${card('third')} .note-card-heading`);
    await page.waitForFunction(() => (document.querySelector('.title-input') as HTMLInputElement)?.value === 'third');
    expect(await text(page, '.editor-note-badge')).toBe('笔记3');

    await page.click(`${card('first')} .note-card-delete`);
    await page.waitForFunction(() => document.querySelectorAll('.note-card').length === 2);
    expect(store.questions).toEqual(['确定删除“first”吗？此操作不可撤销。']);
    expect(bridge.callsOf('delete_note').map((c) => c.args)).toEqual([{ id: 1 }]);
    expect(await cardBadges(page)).toEqual(['笔记1', '笔记2']);
    // The open note was not the deleted one: it stays, renumbered.
    expect(await page.inputValue('.title-input')).toBe('third');
    expect(await text(page, '.editor-note-badge')).toBe('笔记2');
    expect(await text(page, '.note-count')).toBe('2 条笔记');
    await context.close();
  });

  it('searches titles and plain-text content, trimmed and ignoring case', async () => {
    const { page, context } = await openMain({
      notes: [
        note(1, 'Weekly Meeting', '<p>agenda <a class="editor-link" href="https://x.test/plan">plan</a></p>'),
        note(2, '', '<p>Grocery</p><p>list</p>'),
        note(3, 'Ideas', 'plain text with MEETING inside'),
      ],
    });
    const cases: [string, string[], string][] = [
      ['  meeting ', ['Ideas', 'Weekly Meeting'], '2 条搜索结果'],
      ['grocerylist', ['Grocerylist'], '1 条搜索结果'],
      ['x.test', [], '0 条搜索结果'],
      ['meetingagenda', [], '0 条搜索结果'],
      ['   ', ['Ideas', 'Grocerylist', 'Weekly Meeting'], '3 条笔记'],
    ];
    for (const [query, titles, count] of cases) {
      await search(page, query);
      expect(await cardTitles(page), query).toEqual(titles);
      expect(await text(page, '.note-count'), query).toBe(count);
      expect(await page.isVisible('.empty-list'), query).toBe(titles.length === 0);
    }
    await context.close();
  });

  it('sorts by either stamp with ties broken by id, stores the mode and fetches again', async () => {
    const same = 50;
    const { page, context, bridge } = await openMain({
      notes: [note(1, 'a', '<p></p>', same, 60), note(2, 'b', '<p></p>', same, 60), note(3, 'c', '<p></p>', 40, 70)],
      storage: { 'quillmere.sort-mode.v1': 'created' },
    });
    expect(await text(page, '.sort-toggle-button')).toBe('排序: 创建时间');
    expect(await cardTitles(page)).toEqual(['b', 'a', 'c']);
    // Equal creation stamps: the lower id gets the lower number.
    expect(await cardBadges(page)).toEqual(['笔记3', '笔记2', '笔记1']);
    expect(await page.inputValue('.title-input')).toBe('b');

    const fetches = bridge.callsOf('list_note_summaries').length;
    await page.click('.sort-toggle-button');
    await page.waitForFunction(() => document.querySelector('.sort-toggle-button')?.textContent === '排序: 更新时间');
    expect(await cardTitles(page)).toEqual(['c', 'b', 'a']);
    await expect.poll(() => bridge.callsOf('list_note_summaries').length).toBe(fetches + 1);
    expect(await page.evaluate(() => localStorage.getItem('quillmere.sort-mode.v1'))).toBe('updated');
    // The open note stays open.
    expect(await page.inputValue('.title-input')).toBe('b');
    await context.close();
  });

  it('shows a failed fetch in the banner until the next fetch clears it', async () => {
    let fail = true;
    const { page, context } = await openMain({
      notes: [note(1, 'kept')],
      prepare: (bridge, store) => {
        const list = () => store.notes.map(summaryOfNote);
        bridge.on('list_note_summaries', () => {
          if (fail) throw 'database is locked';
          return list();
        });
      },
    });
    await page.waitForSelector('.error-banner');
    expect(await text(page, '.error-banner')).toBe('笔记加载失败。');
    expect(await text(page, '.note-count')).toBe('0 条笔记');
    fail = false;
    await page.click('.sort-toggle-button');
    await page.waitForFunction(() => document.querySelector('.note-count')?.textContent === '1 条笔记');
    expect(await page.$('.error-banner')).toBeNull();
    expect(await page.inputValue('.title-input')).toBe('kept');
    await context.close();
  });
  it('renders a long list around its visible part, in order and numbered', async () => {
    const notes = Array.from({ length: 300 }, (_, i) => note(i + 1, `note ${i + 1}`, `<p>body ${i + 1}</p>`, i + 1));
    const { page, context } = await openMain({ notes });
    const shown = () =>
      page.$$eval('.note-card', (els) =>
        els.map((el) => ({
          position: Number(el.getAttribute('aria-posinset')),
          badge: el.querySelector('.note-sequence-badge')!.textContent,
          tabStop: el.getAttribute('tabindex') === '0',
        })),
      );
    const first = await shown();
    expect(first.length).toBeLessThan(60);
    // Newest first: position p holds note 301 - p, numbered by creation.
    first.forEach(({ position, badge }, i) => {
      expect(position).toBe(i + 1);
      expect(badge).toBe(`笔记${301 - position}`);
    });
    expect(await page.$eval('.note-list', (el) => el.scrollHeight)).toBeGreaterThan(300 * 100);

    await page.$eval('.note-list', (el) => (el.scrollTop = el.scrollHeight));
    await page.waitForFunction(() => document.querySelector('.note-card:last-of-type .note-sequence-badge')?.textContent === '笔记1');
    const last = await shown();
    // Beside the cards in view, the card holding the list's Tab stop (the open
    // note's, at the top) stays rendered, so Tab still reaches the list.
    expect(last.filter((card) => card.tabStop).map((card) => card.position)).toEqual([1]);
    const inView = last.filter((card) => !card.tabStop);
    expect(inView.length).toBeLessThan(60);
    expect(inView.at(-1)).toEqual({ position: 300, badge: '笔记1', tabStop: false });
    inView.forEach(({ position }, i) => expect(position).toBe(inView[0]!.position + i));

    await search(page, 'note 12');
    expect(await cardTitles(page)).toEqual(['note 129', 'note 128', 'note 127', 'note 126', 'note 125', 'note 124', 'note 123', 'note 122', 'note 121', 'note 120', 'note 12']);
    await context.close();
  });
});

describe('creating and deleting', { timeout: 90_000 }, () => {
  it('creating while searching clears the search and opens the new note first in the list', async () => {
    const { page, context, bridge } = await openMain({ notes: [note(1, 'alpha'), note(2, 'beta')] });
    await search(page, 'alp');
    expect(await cardTitles(page)).toEqual(['alpha']);
    await page.click('.new-note-button');
    await page.waitForFunction(() => document.querySelector('.editor-note-badge')?.textContent === '笔记3');
    await settledSearch(page, '');
    expect(await page.inputValue('.search-field input')).toBe('');
    expect(await page.inputValue('.title-input')).toBe('');
    // The list takes the new note in a low-priority render, which may come a frame after the field's.
    await expect.poll(() => cardTitles(page)).toEqual(['未命名笔记', 'beta', 'alpha']);
    expect(await page.getAttribute('.note-card.active', 'aria-posinset')).toBe('1');
    expect(bridge.callsOf('create_note')).toHaveLength(1);
    await context.close();
  });

  it('deleting the open note while searching opens the first remaining match, else the first note', async () => {
    const { page, context } = await openMain({
      notes: [note(1, 'apple', '<p></p>', 1, 30), note(2, 'banana', '<p></p>', 2, 20), note(3, 'apricot', '<p></p>', 3, 10)],
    });
    await search(page, 'ap');
    expect(await cardTitles(page)).toEqual(['apple', 'apricot']);
    await page.click('.editor-footer .compact-button');
    await page.waitForFunction(() => (document.querySelector('.title-input') as HTMLInputElement)?.value === 'apricot');
    await expect.poll(() => cardTitles(page)).toEqual(['apricot']);

    // Now nothing else matches: the first remaining note opens although its card is hidden.
    await page.click('.editor-footer .compact-button');
    await page.waitForFunction(() => (document.querySelector('.title-input') as HTMLInputElement)?.value === 'banana');
    expect(await cardTitles(page)).toEqual([]);
    expect(await text(page, '.note-count')).toBe('0 条搜索结果');
    await context.close();
  });

  it('declining the confirmation changes nothing, and a failed deletion says so', async () => {
    const { page, context, store, bridge } = await openMain({ notes: [note(1, 'one'), note(2, '  ', '<p>two body</p>')] });
    store.confirmAnswer = false;
    await page.click(`${card('one')} .note-card-delete`);
    await expect.poll(() => store.questions.length).toBe(1);
    expect(store.questions[0]).toBe('确定删除“one”吗？此操作不可撤销。');
    expect(bridge.callsOf('delete_note')).toHaveLength(0);
    expect(await cardTitles(page)).toEqual(['two body', 'one']);
    expect(await page.inputValue('.title-input')).toBe('  ');

    store.confirmAnswer = true;
    bridge.on('delete_note', () => {
      throw 'disk I/O error';
    });
    await page.click('.editor-footer .compact-button');
    await page.waitForSelector('.error-banner');
    // The question names the stored note's display title.
    expect(store.questions[1]).toBe('确定删除“two body”吗？此操作不可撤销。');
    expect(await text(page, '.error-banner')).toBe('删除笔记失败。');
    expect(await cardTitles(page)).toEqual(['two body', 'one']);
    await context.close();
  });
});

describe('the title bar', { timeout: 90_000 }, () => {
  it('drives the window through its buttons, drag regions and a double click', async () => {
    const { page, context, bridge } = await openMain({ notes: [note(1, 'n')] });
    const names = () => bridge.calls.map((c) => c.name).filter((n) => /window|maximize|dragging/.test(n));
    const before = names().length;
    await page.click('button[aria-label="最小化"]');
    await page.click('button[aria-label="最大化"]');
    await page.dblclick('.titlebar-drag-spacer');
    await page.dblclick('button[aria-label="最小化"]');
    await page.click('button[aria-label="隐藏"]');
    await expect.poll(() => names().slice(before)).toEqual([
      'minimize_main_window',
      'toggle_maximize_main_window',
      'window.start_dragging',
      'toggle_maximize_main_window',
      'minimize_main_window',
      'minimize_main_window',
      'hide_main_window',
    ]);
    expect(await page.textContent('.hotkey-hint')).toBe('全局呼出: Ctrl + Alt + G');
    await context.close();
  });

  it('says how a closed window comes back, as the program reports it, and follows its changes', async () => {
    const noTray = { tray: '', shortcut: 'Ctrl + Alt + G', shortcutWorks: true, wayland: false, relaunch: true, closing: 'hide' };
    const { page, context, bridge } = await openMain({
      prepare: (double) => double.on('get_reachability', () => noTray),
    });
    const sentence = (closing: string) => `新建一条笔记后，内容会自动保存到本地 SQLite 数据库。${closing}`;
    await expect
      .poll(() => text(page, '.editor-empty p'))
      .toBe(sentence('关闭窗口只会隐藏窗口，按 Ctrl + Alt + G 可重新呼出。'));
    expect(bridge.callsOf('event.listen').map((c) => c.args.event)).toContain('reachability-changed');

    const dispatch = (payload: unknown) => dispatchEvent(page, 'reachability-changed', payload);
    await dispatch({ ...noTray, tray: 'XEmbed' });
    await expect.poll(() => text(page, '.editor-empty p')).toBe(sentence('关闭窗口只会隐藏到托盘。'));
    await dispatch({ ...noTray, shortcutWorks: false, wayland: true });
    await expect.poll(() => text(page, '.hotkey-hint')).toBe('全局呼出: 在系统快捷键设置中绑定 quillmere --toggle');
    // Something that is not a report changes nothing.
    await dispatch({ closing: 'explode' });
    expect(await text(page, '.hotkey-hint')).toBe('全局呼出: 在系统快捷键设置中绑定 quillmere --toggle');
    await context.close();
  });
});
