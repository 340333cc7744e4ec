// Sync on the main page: the settings panel's "同步…" section over a double of
// the program's sync commands, and the page's refresh when the program
// announces notes read from the sync folder ("notes-synced").
import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { SyncStatus } from '../../src/native/commands';
import { NO_ENGINE_NOTE, STOPPED_NOTE } from '../../src/main/sync/syncText';
import { closeBrowser, dispatchEvent } from './harness';
import { cardTitles, note, openMain, stamp, type MainPage } from './main-store';

afterAll(closeBrowser);

const HOST = 'my-laptop';

/** A double of the program's sync state: the commands change it as the program would. */
class SyncDouble {
  status: SyncStatus = {
    enabled: false,
    folder: null,
    deviceName: HOST,
    deviceId: '0123456789abcdef0123456789abcdef',
    lastExchange: null,
    otherDevices: 0,
    lastError: null,
    engineDetected: false,
  };
  /** What the folder dialog answers. */
  chosen: string | null = '/home/me/Sync';
  /** When set, set_sync_folder fails with this message. */
  refuse: string | null = null;
  /** Folders that carry a sync engine's marker. */
  marked = new Set<string>();

  install(main: MainPage['bridge']) {
    main
      .on('get_sync_status', () => ({ ...this.status }))
      .on('dialog.open', () => this.chosen)
      .on('set_sync_folder', (args) => {
        if (this.refuse) throw this.refuse;
        const path = args.path as string | null;
        this.status = {
          ...this.status,
          enabled: path !== null,
          folder: path,
          deviceName: (args.deviceName as string | undefined) ?? this.status.deviceName,
          engineDetected: path !== null && this.marked.has(path),
        };
        return { ...this.status };
      })
      .on('sync_now', () => {
        this.status = { ...this.status, lastExchange: new Date(2026, 2, 4, 9, 30).getTime(), otherDevices: 1 };
        return { written: 1, imported: 0, conflicts: 0, errors: [] };
      });
  }
}

async function openWithSync(notes = [note(1, 'one')]) {
  const sync = new SyncDouble();
  const main = await openMain({ notes, prepare: (bridge) => sync.install(bridge) });
  return { ...main, sync };
}

async function openSyncSection(page: Page) {
  await page.click('button[aria-label="设置"]');
  await page.click('.sync-settings button:text-is("同步…")');
  await page.waitForSelector('.sync-name input');
}

const rows = (page: Page) =>
  page.$$eval('.sync-status-row', (els) => els.map((el) => [el.querySelector('dt')!.textContent, el.querySelector('dd')!.textContent]));
const texts = (page: Page, selector: string) => page.$$eval(selector, (els) => els.map((el) => el.textContent));

describe('the sync section of the settings panel', { timeout: 120_000 }, () => {
  it('chooses a folder under the host name, shows the status, renames the machine and stops', async () => {
    const { page, context, bridge, sync } = await openWithSync();
    await openSyncSection(page);
    expect(await page.inputValue('.sync-name input')).toBe(HOST);
    expect(await rows(page)).toEqual([]);

    await page.click('.sync-actions button:text-is("选择同步文件夹…")');
    await page.waitForSelector('.sync-status');
    expect(bridge.callsOf('dialog.open')[0]!.args).toMatchObject({ directory: true, title: '选择同步文件夹' });
    expect(bridge.callsOf('set_sync_folder').map((c) => c.args)).toEqual([{ path: '/home/me/Sync', deviceName: HOST }]);
    expect(await rows(page)).toEqual([
      ['文件夹', '/home/me/Sync'],
      ['本机名称', HOST],
      ['上次同步', '尚未同步'],
      ['其他设备', '尚未发现'],
    ]);
    // No engine marker in the folder: said gently, and sync stays on.
    expect(await page.textContent('.sync-engine-note')).toBe(NO_ENGINE_NOTE);
    expect(await page.$('.sync-settings [role="alert"]')).toBeNull();

    await page.click('.sync-actions button:text-is("立即同步")');
    await page.waitForFunction(() => document.querySelector('.sync-status')?.textContent?.includes('1 台'));
    expect((await rows(page))[2]).toEqual(['上次同步', '2026-03-04 09:30']);

    await page.fill('.sync-name input', '  书房电脑 ');
    await page.press('.sync-name input', 'Enter');
    await page.waitForFunction(() => document.querySelector('.sync-status')?.textContent?.includes('书房电脑'));
    expect(bridge.callsOf('set_sync_folder').at(-1)!.args).toEqual({ path: '/home/me/Sync', deviceName: '书房电脑' });
    // Leaving the field with the name unchanged asks nothing more.
    await page.click('.sync-settings .settings-heading');
    expect(bridge.callsOf('set_sync_folder')).toHaveLength(2);

    await page.click('.sync-actions button:text-is("停止同步")');
    await page.waitForSelector('.sync-settings [role="status"]');
    expect(await page.textContent('.sync-settings [role="status"]')).toBe(STOPPED_NOTE);
    expect(bridge.callsOf('set_sync_folder').at(-1)!.args).toEqual({ path: null });
    expect(sync.status.enabled).toBe(false);
    expect(await rows(page)).toEqual([]);
    expect(await texts(page, '.sync-actions button')).toEqual(['选择同步文件夹…']);
    await context.close();
  });

  it('shows a refused folder, the last error and a marked folder as the program reports them', async () => {
    const { page, context, bridge, sync } = await openWithSync();
    await openSyncSection(page);

    // A cancelled dialog changes nothing.
    sync.chosen = null;
    await page.click('.sync-actions button:text-is("选择同步文件夹…")');
    await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.sync-actions button')?.disabled);
    expect(bridge.callsOf('set_sync_folder')).toEqual([]);

    sync.chosen = '/nowhere';
    sync.refuse = '同步文件夹不存在：/nowhere';
    await page.click('.sync-actions button:text-is("选择同步文件夹…")');
    await page.waitForSelector('.sync-settings [role="alert"]');
    expect(await page.textContent('.sync-settings [role="alert"]')).toBe('同步设置失败。同步文件夹不存在：/nowhere');
    expect(await rows(page)).toEqual([]);

    // An empty machine name is refused before any dialog.
    await page.fill('.sync-name input', '   ');
    await page.click('.sync-actions button:text-is("选择同步文件夹…")');
    await page.waitForFunction(() => document.querySelector('.sync-settings [role="alert"]')?.textContent === '本机名称不能为空。');
    expect(bridge.callsOf('dialog.open')).toHaveLength(2);

    sync.refuse = null;
    sync.chosen = '/home/me/Syncthing';
    sync.marked.add('/home/me/Syncthing');
    await page.fill('.sync-name input', HOST);
    await page.click('.sync-actions button:text-is("选择同步文件夹…")');
    await page.waitForSelector('.sync-status');
    expect(await page.$('.sync-engine-note')).toBeNull();
    expect(await page.$('.sync-settings [role="alert"]')).toBeNull();

    // The status read again when an import comes in while the panel is open.
    sync.status = { ...sync.status, lastError: '无法读取 devices/x/notes/y.json', otherDevices: 3 };
    await dispatchEvent(page, 'notes-synced', { changed: [], deleted: [], revived: [] });
    await page.waitForFunction(() => document.querySelector('.sync-status-error dd')?.textContent === '无法读取 devices/x/notes/y.json');
    expect((await rows(page))[3]).toEqual(['其他设备', '3 台']);
    await context.close();
  });
});

describe('notes read from the sync folder', { timeout: 120_000 }, () => {
  const titleValue = (page: Page) => page.inputValue('.title-input');
  const editorText = (page: Page) => page.textContent('.rich-editor-prosemirror');

  it('refreshes the list and the open note, keeps unsaved edits, and names a revived note once', async () => {
    const main = await openWithSync([note(1, '旧的', '<p>第一版</p>', 1), note(2, '另一条', '<p>x</p>', 2)]);
    const { page, store } = main;
    await page.waitForSelector('.title-input');
    await page.click('.note-card:has-text("旧的")');
    await page.waitForFunction(() => (document.querySelector('.title-input') as HTMLInputElement).value === '旧的');

    // Another machine changed the open note and added one.
    Object.assign(store.get(1)!, { title: '新的', content: '<p>第二版</p>', updatedAt: stamp(50) });
    store.notes.push(note(7, '远方来的', '<p>远方</p>', 40));
    await dispatchEvent(page, 'notes-synced', { changed: [1, 7], deleted: [], revived: [] });
    await page.waitForFunction(() => (document.querySelector('.title-input') as HTMLInputElement).value === '新的');
    await expect.poll(() => editorText(page)).toBe('第二版');
    await expect.poll(() => cardTitles(page)).toEqual(['新的', '远方来的', '另一条']);

    // Unsaved edits in the open note are kept; the list still follows.
    await page.click('.rich-editor-prosemirror');
    await page.keyboard.press('End');
    await page.keyboard.type('（本机正在写）');
    Object.assign(store.get(1)!, { content: '<p>第三版</p>', updatedAt: stamp(60) });
    Object.assign(store.get(2)!, { title: '另一条改过', updatedAt: stamp(55) });
    await dispatchEvent(page, 'notes-synced', { changed: [1, 2], deleted: [], revived: [] });
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.note-card-heading')].some((el) => el.textContent === '另一条改过'),
    );
    await expect.poll(() => editorText(page)).toBe('第二版（本机正在写）');
    await expect.poll(() => titleValue(page)).toBe('新的');

    // A note deleted here and brought back by another machine's edit: said once.
    store.notes.push(note(9, '回来了', '<p>又回来</p>', 70));
    await dispatchEvent(page, 'notes-synced', { changed: [9], deleted: [], revived: [9] });
    await page.waitForFunction(() => document.querySelector('.error-banner')?.textContent === '笔记「回来了」在另一台设备上被修改，已恢复。');
    await page.click('.new-note-button');
    await page.waitForFunction(() => !document.querySelector('.error-banner'));
    await dispatchEvent(page, 'notes-synced', { changed: [9], deleted: [], revived: [] });
    await page.waitForFunction(() => document.querySelectorAll('.note-card').length === 5);
    expect(await page.$('.error-banner')).toBeNull();
    await main.context.close();
  });

  it('opens another note when the open one was deleted elsewhere, and ignores a payload it cannot read', async () => {
    const main = await openWithSync([note(1, '留下', '<p>a</p>', 1), note(2, '被删', '<p>b</p>', 2)]);
    const { page, store, bridge } = main;
    await page.waitForFunction(() => (document.querySelector('.title-input') as HTMLInputElement | null)?.value === '被删');

    const lists = bridge.callsOf('list_note_summaries').length;
    await dispatchEvent(page, 'notes-synced', { changed: 'everything' });
    await dispatchEvent(page, 'notes-synced', null);
    expect(bridge.callsOf('list_note_summaries')).toHaveLength(lists);

    store.notes = store.notes.filter((n) => n.id !== 2);
    await dispatchEvent(page, 'notes-synced', { changed: [], deleted: [2], revived: [] });
    await page.waitForFunction(() => (document.querySelector('.title-input') as HTMLInputElement | null)?.value === '留下');
    // The list and the editor take the news in renders of their own.
    await expect.poll(() => cardTitles(page)).toEqual(['留下']);
    await main.context.close();
  });
});
