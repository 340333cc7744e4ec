// The main page's preferences, title-bar panels and launch at login.
import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser } from './harness';
import { note, openMain } from './main-store';

afterAll(closeBrowser);

const SETTINGS = 'quillmere.settings.v1';

const shellClass = (page: Page) => page.getAttribute('.shell', 'class');
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);
const panelError = (page: Page) => page.textContent('.settings-popover .settings-error');
/** The launch-at-login switch says it cannot be changed for now ("true") or can ("false"). */
const switchLocked = (page: Page) => page.getAttribute('.settings-switch input', 'aria-disabled');

describe('settings', { timeout: 120_000 }, () => {
  it('reads stored settings normalised and writes them back at start', async () => {
    const { page, context } = await openMain({ notes: [note(1, 'n')] });
    expect(await stored(page, SETTINGS)).toBe('{"theme":"light","fontSize":16}');
    expect(await stored(page, 'quillmere.sort-mode.v1')).toBe('updated');
    expect(await page.evaluate(() => document.documentElement.style.colorScheme)).toBe('light');

    const cases: [string, string, string][] = [
      ['{"fontSize":18,"theme":"dark"}', '{"theme":"dark","fontSize":18}', 'shell theme-dark'],
      ['{"theme":"Dark","fontSize":"18"}', '{"theme":"light","fontSize":16}', 'shell theme-light'],
      ['not json', '{"theme":"light","fontSize":16}', 'shell theme-light'],
      ['[1,2]', '{"theme":"light","fontSize":16}', 'shell theme-light'],
    ];
    for (const [text, written, classes] of cases) {
      await page.evaluate(([k, v]) => localStorage.setItem(k!, v!), [SETTINGS, text]);
      await page.reload();
      await page.waitForSelector('.title-input');
      expect(await stored(page, SETTINGS), text).toBe(written);
      expect(await shellClass(page), text).toBe(classes);
    }
    await context.close();
  });

  it('applies a choice at once, keeps the panel open and changes only the editor text size', async () => {
    const { page, context } = await openMain({ notes: [note(1, 'n', '<p>body</p>')] });
    const fontSizeOf = (selector: string) => page.$eval(selector, (el) => getComputedStyle(el).fontSize);
    // The open note shows once the editor's code has arrived, after the list.
    await page.waitForSelector('.title-input');
    const titleSize = await fontSizeOf('.title-input');
    const listSize = await fontSizeOf('.note-card-heading');

    await page.click('button[aria-label="设置"]');
    await page.click('.settings-choice:text-is("深色")');
    expect(await shellClass(page)).toBe('shell theme-dark');
    expect(await page.evaluate(() => document.documentElement.style.colorScheme)).toBe('dark');
    await page.click('.settings-choice:text-is("大")');
    expect(await stored(page, SETTINGS)).toBe('{"theme":"dark","fontSize":18}');
    expect(await page.$eval('.shell', (el) => (el as HTMLElement).style.getPropertyValue('--editor-font-size'))).toBe('18px');
    expect(await fontSizeOf('.rich-editor-prosemirror')).toBe('18px');
    expect(await fontSizeOf('.title-input')).toBe(titleSize);
    expect(await fontSizeOf('.note-card-heading')).toBe(listSize);
    expect(await page.isVisible('.settings-popover')).toBe(true);
    expect(await page.$$eval('.settings-choice.active', (els) => els.map((el) => el.textContent))).toEqual(['深色', '大']);
    await context.close();
  });
});

describe('panels', { timeout: 120_000 }, () => {
  it('opens one panel at a time and closes on its button, a press outside or Escape', async () => {
    const { page, context } = await openMain({ notes: [note(1, 'n')] });
    const open = () =>
      page.$$eval('.settings-popover, .info-popover', (els) => els.map((el) => el.className));
    const gear = 'button[aria-label="设置"]';
    const info = 'button[aria-label="信息"]';

    await page.click(gear);
    expect(await open()).toEqual(['popover settings-popover']);
    expect(await page.getAttribute(gear, 'class')).toContain('active');
    await page.click(gear);
    expect(await open()).toEqual([]);

    await page.click(gear);
    await page.click(info);
    expect(await open()).toEqual(['popover info-popover']);
    expect(await page.getAttribute(gear, 'class')).not.toContain('active');
    await page.click('.info-description');
    expect(await open()).toEqual(['popover info-popover']);
    await page.click('.search-field input');
    expect(await open()).toEqual([]);

    await page.click(gear);
    await page.keyboard.press('Escape');
    expect(await open()).toEqual([]);
    await context.close();
  });

  it('lines the panel up under its button and keeps it 12 px inside a narrow window', async () => {
    const { page, context } = await openMain({ notes: [note(1, 'n')], viewport: { width: 1000, height: 700 } });
    const geometry = () =>
      page.evaluate(() => {
        // The panel is placed inside the shell's border.
        const shellElement = document.querySelector('.shell')!;
        const border = shellElement.clientLeft;
        const shell = shellElement.getBoundingClientRect();
        const anchor = document.querySelector('.info-anchor')!.getBoundingClientRect();
        const panel = document.querySelector('.info-popover')!.getBoundingClientRect();
        return {
          rightGap: Math.round(anchor.right - panel.right + border),
          below: Math.round(panel.top - anchor.bottom - border),
          left: Math.round(panel.left - shell.left - border),
        };
      });
    await page.click('button[aria-label="信息"]');
    expect(await geometry()).toMatchObject({ rightGap: 0, below: 10 });

    await page.setViewportSize({ width: 340, height: 700 });
    await page.waitForFunction(() => document.querySelector<HTMLElement>('.info-popover')?.style.left === '12px');
    expect((await geometry()).left).toBe(12);
    await context.close();
  });
});

describe('launch at login and the window', { timeout: 120_000 }, () => {
  it('shows a failed start-up question in the settings panel, and keeps the switch off', async () => {
    const { page, context } = await openMain({
      notes: [note(1, 'n')],
      prepare: (bridge) =>
        bridge.on('autostart.is_enabled', () => {
          throw 'no launch agent folder';
        }),
    });
    await page.click('button[aria-label="设置"]');
    expect(await panelError(page)).toBe('读取开机自启动状态失败。');
    expect(await page.isChecked('.settings-switch input')).toBe(false);
    expect(await switchLocked(page)).toBe('false');
    expect(await page.textContent('.settings-note')).toBe('此项只影响本机，不依赖联网。');
    await context.close();
  });

  it('turns launch at login on, and reports a failure to change it with the switch left as it was', async () => {
    let release!: () => void;
    const { page, context, bridge } = await openMain({
      notes: [note(1, 'n')],
      prepare: (b) =>
        b.on('autostart.enable', () => new Promise<null>((resolve) => (release = () => resolve(null)))),
    });
    await page.click('button[aria-label="设置"]');
    await page.waitForFunction(() => document.querySelector('.settings-switch input')?.getAttribute('aria-disabled') === 'false');
    await page.click('.settings-switch');
    await page.waitForFunction(() => document.querySelector('.settings-note')?.textContent === '正在更新开机自启动…');
    expect(await switchLocked(page)).toBe('true');
    // Locked, it keeps focus and ignores a second press.
    expect(await page.evaluate(() => document.activeElement?.matches('.settings-switch input'))).toBe(true);
    await page.keyboard.press('Space');
    release();
    await page.waitForFunction(() => document.querySelector<HTMLInputElement>('.settings-switch input')?.checked);
    expect(await switchLocked(page)).toBe('false');

    bridge.on('autostart.disable', () => {
      throw 'permission denied';
    });
    await page.click('.settings-switch');
    await page.waitForSelector('.settings-error');
    expect(await panelError(page)).toBe('更新开机自启动失败。');
    expect(await page.isChecked('.settings-switch input')).toBe(true);
    expect(bridge.callsOf('autostart.enable')).toHaveLength(1);
    expect(bridge.callsOf('autostart.disable')).toHaveLength(1);
    await context.close();
  });

  it('restores the default window from the brand mark and shows its failure', async () => {
    const { page, context, bridge } = await openMain({ notes: [note(1, 'n')] });
    await page.click('button[aria-label="恢复默认窗口"]');
    await expect.poll(() => bridge.callsOf('restore_default_window').length).toBe(1);
    expect(await page.$('.settings-popover')).toBeNull();

    bridge.on('restore_default_window', () => {
      throw 'no monitor';
    });
    await page.click('button[aria-label="恢复默认窗口"]');
    await page.waitForSelector('.settings-popover .settings-error');
    expect(await panelError(page)).toBe('恢复默认窗口失败。');
    await context.close();
  });

  it('opens the website, and says so in the information panel when it cannot', async () => {
    const { page, context, bridge } = await openMain({ notes: [note(1, 'n')] });
    await page.click('button[aria-label="信息"]');
    expect(await page.getAttribute('.support-qr-image', 'src')).toBe('/donate-qr.jpg');
    await page.click('.support-link-button');
    await expect.poll(() => bridge.callsOf('opener.open_url').map((c) => c.args.url)).toEqual(['https://quillmere.app']);

    bridge.on('opener.open_url', () => {
      throw 'no browser';
    });
    await page.click('.support-link-button');
    await page.waitForSelector('.info-popover .settings-error');
    expect(await page.textContent('.info-popover .settings-error')).toBe('打开软件官网失败，请手动访问页面。');
    await context.close();
  });
});
