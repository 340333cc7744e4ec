// The main page from the keyboard alone: the list as one Tab stop with arrow
// keys between cards (a long list still rendering only the cards in view),
// the card's own buttons, where focus goes after creating and deleting, the
// panels handing focus back, and a focus ring on every stop.
import type { Page } from 'playwright-core';
import { afterAll, describe, expect, it } from 'vitest';
import { closeBrowser } from './harness';
import { note, openMain } from './main-store';

afterAll(closeBrowser);

/** What has focus: a short description that a failing assertion can show. */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return 'body';
    const card = element.closest('.note-card');
    const title = card?.querySelector('.note-card-heading')?.textContent;
    if (element === card) return `card ${title}`;
    if (element.matches('.rich-editor-prosemirror')) return `editor ${element.getAttribute('aria-label')}`;
    const name = element.getAttribute('aria-label') ?? element.textContent?.trim() ?? '';
    return `${element.tagName.toLowerCase()}${element.className ? `.${String(element.className).split(' ')[0]}` : ''} ${name}${card ? ` in ${title}` : ''}`.trim();
  });
}

/** Titles of the cards that the Tab key stops at. */
const tabStopCards = (page: Page) =>
  page.$$eval('.note-card[tabindex="0"] .note-card-heading', (headings) => headings.map((h) => h.textContent));

const renderedCards = (page: Page) => page.$$eval('.note-card', (cards) => cards.length);

/** Presses `key` and answers what has focus then. */
async function press(page: Page, key: string): Promise<string> {
  await page.keyboard.press(key);
  return focused(page);
}

const threeNotes = () => [note(1, '一', '<p>a</p>', 1, 30), note(2, '二', '<p>b</p>', 2, 20), note(3, '三', '<p>c</p>', 3, 10)];

describe('the note list from the keyboard', { timeout: 120_000 }, () => {
  it('is one Tab stop; arrows, Home and End move between cards and Enter opens one', async () => {
    const { page, context } = await openMain({ notes: threeNotes() });
    await page.waitForSelector('.title-input');
    // The open note's card holds the stop.
    expect(await tabStopCards(page)).toEqual(['一']);
    await page.focus('.sort-toggle-button');
    expect(await press(page, 'Tab')).toBe('card 一');
    const moves: [string, string][] = [
      ['ArrowDown', 'card 二'],
      ['ArrowDown', 'card 三'],
      ['ArrowDown', 'card 三'],
      ['Home', 'card 一'],
      ['ArrowUp', 'card 一'],
      ['End', 'card 三'],
      ['ArrowUp', 'card 二'],
    ];
    for (const [key, expected] of moves) expect(await press(page, key), key).toBe(expected);
    expect(await tabStopCards(page)).toEqual(['二']);
    // Moving focus opens nothing; Enter does, and focus stays on the card.
    expect(await page.inputValue('.title-input')).toBe('一');
    expect(await press(page, 'Enter')).toBe('card 二');
    await page.waitForFunction(() => document.querySelector<HTMLInputElement>('.title-input')?.value === '二');

    // Tab goes into the focused card's buttons, then on to the editor; back
    // from there, Shift+Tab skips the buttons and stops on the card.
    expect(await press(page, 'Tab')).toBe('button.ghost-button 插入对笔记2的引用 in 二');
    expect(await press(page, 'Tab')).toBe('button.ghost-button 删除笔记2 in 二');
    // The list's last neighbour is the trash at the sidebar's foot.
    expect(await press(page, 'Tab')).toBe('button.sort-toggle-button 最近删除');
    expect(await press(page, 'Tab')).toBe('input.title-input 标题');
    expect(await press(page, 'Shift+Tab')).toBe('button.sort-toggle-button 最近删除');
    expect(await press(page, 'Shift+Tab')).toBe('card 二');
    expect(await press(page, 'Shift+Tab')).toBe('button.sort-toggle-button 排序: 更新时间');
    await context.close();
  });

  it('Delete asks the usual question; after a deletion focus is on the card now open', async () => {
    const { page, context, store } = await openMain({ notes: threeNotes() });
    await page.waitForSelector('.title-input');
    await page.focus('.note-card[tabindex="0"]');

    // Declined: nothing goes, focus stays.
    store.confirmAnswer = false;
    expect(await press(page, 'Delete')).toBe('card 一');
    await expect.poll(() => store.questions.length).toBe(1);
    expect(store.questions[0]).toBe('确定删除“一”吗？此操作不可撤销。');
    expect(await renderedCards(page)).toBe(3);

    // The open note deleted from its card: the next note opens and its card has focus.
    store.confirmAnswer = true;
    await page.keyboard.press('Delete');
    await page.waitForFunction(() => document.querySelectorAll('.note-card').length === 2);
    await page.waitForFunction(() => document.querySelector<HTMLInputElement>('.title-input')?.value === '二');
    expect(await focused(page)).toBe('card 二');

    // Another note deleted with its button: focus comes back to the open note's card.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Tab');
    expect(await press(page, 'Tab')).toBe('button.ghost-button 删除笔记2 in 三');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.note-card').length === 1);
    expect(await focused(page)).toBe('card 二');

    // From the footer's button, the last note: with no card left, focus is on "新建".
    await page.focus('.editor-footer .compact-button');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.editor-empty');
    expect(await focused(page)).toBe('button.primary-button 新建');
    await context.close();
  });

  it('keeps a long list rendered around the view while the keys cross it', async () => {
    const notes = Array.from({ length: 2000 }, (_, i) => note(i + 1, `笔记标题${i + 1}`, '<p>x</p>', i + 1));
    const { page, context } = await openMain({ notes });
    await page.waitForSelector('.title-input');
    const few = async () => {
      const count = await renderedCards(page);
      expect(count).toBeGreaterThan(0);
      expect(count).toBeLessThan(100);
    };
    await page.focus('.note-card[tabindex="0"]');
    expect(await press(page, 'End')).toBe('card 笔记标题1');
    await few();
    expect(await press(page, 'Home')).toBe('card 笔记标题2000');
    expect(await press(page, 'PageDown')).not.toBe('body');
    expect(await press(page, 'ArrowDown')).not.toBe('body');
    await few();

    // The card that holds the stop stays rendered when the list scrolls far
    // from it, so Tab still lands on it and never skips the list.
    const holder = await focused(page);
    await page.$eval('.note-list', (list) => (list.scrollTop = list.scrollHeight / 2));
    await page.waitForFunction(() => !document.querySelector('.note-card[data-note-id="2000"]'));
    expect(await focused(page)).toBe(holder);
    await page.focus('.sort-toggle-button');
    expect(await press(page, 'Tab')).toBe(holder);
    await few();
    await context.close();
  });
});

describe('focus after creating and around the panels', { timeout: 120_000 }, () => {
  it('puts focus in the new note title, from "新建" and from the empty state', async () => {
    const { page, context } = await openMain();
    await page.focus('.editor-empty .primary-button');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.title-input');
    await expect.poll(() => focused(page)).toBe('input.title-input 标题');
    await page.keyboard.type('第一条');

    await page.focus('.new-note-button');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.note-card').length === 2);
    await expect.poll(() => focused(page)).toBe('input.title-input 标题');
    expect(await page.inputValue('.title-input')).toBe('');
    await context.close();
  });

  it('moves focus into a panel, on past it with Tab, and back to its button on Escape', async () => {
    const { page, context } = await openMain({ notes: threeNotes() });
    await page.waitForSelector('.title-input');
    await page.focus('button[aria-label="设置"]');
    expect(await press(page, 'Enter')).toBe('button.settings-choice 浅色');
    expect(await press(page, 'Shift+Tab')).toBe('button.window-button 设置');
    expect(await press(page, 'Tab')).toBe('button.settings-choice 浅色');
    // The last control of the panel leads on to the button after the gear.
    await page.focus('.settings-popover .settings-export .secondary-button');
    expect(await press(page, 'Tab')).toBe('button.window-button 信息');
    await page.focus('.settings-popover .settings-choice');
    expect(await press(page, 'Escape')).toBe('button.window-button 设置');
    expect(await page.$('.settings-popover')).toBeNull();

    expect(await press(page, 'Tab')).toBe('button.window-button 信息');
    expect(await press(page, 'Enter')).toBe('button.secondary-button 打开官网');
    expect(await press(page, 'Escape')).toBe('button.window-button 信息');
    await context.close();
  });
});

describe('the focus ring', { timeout: 120_000 }, () => {
  it('shows on every Tab stop of the page, the open note card included', async () => {
    const { page, context } = await openMain({ notes: threeNotes() });
    await page.waitForSelector('.rich-editor-prosemirror');
    // The walk ends at the page's last Tab stop.
    await page.evaluate(() => {
      const stops = [...document.querySelectorAll<HTMLElement>('button, input, [tabindex], [contenteditable="true"]')].filter(
        (element) => element.tabIndex >= 0 && element.getClientRects().length > 0,
      );
      stops.at(-1)!.dataset.lastStop = '';
    });
    await page.focus('.brand-mark-button');
    const seen: string[] = [];
    for (let step = 0; step < 40; step++) {
      const ring = await page.evaluate(() => {
        const element = document.activeElement as HTMLElement | null;
        if (!element || element === document.body) return null;
        const style = getComputedStyle(element);
        return { style: style.outlineStyle, width: parseFloat(style.outlineWidth), last: 'lastStop' in element.dataset };
      });
      const what = await focused(page);
      expect(ring, `after ${seen.join(' → ')}`).not.toBeNull();
      expect(ring!.style, what).not.toBe('none');
      expect(ring!.width, what).toBeGreaterThanOrEqual(2);
      seen.push(what);
      if (ring!.last) break;
      await page.keyboard.press('Tab');
    }
    expect(seen).toContain('card 一');
    expect(seen).toContain('input.title-input 标题');
    expect(seen).toContain('editor 笔记正文');
    await context.close();
  });
});
