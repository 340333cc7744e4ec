// The preview window's page: what it shows, copying, closing, and the storage
// events it gets from the main window's page.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { BridgeDouble, closeBrowser, newContext, openPage } from './harness';

afterAll(closeBrowser);

const PAYLOAD_KEY = 'quillmere.note-preview.payload';
const OPEN_KEY = 'quillmere.note-preview.open';

const payload = {
  noteId: 4,
  noteLabel: '笔记2',
  title: '会议记录',
  content: '  周一  讨论排期 [图片]  ',
  createdAt: '2024/03/05  09:07',
  updatedAt: '2024/03/06  18:30',
  theme: 'dark',
};

function previewBridge() {
  return new BridgeDouble()
    .on('apply_current_window_effects', () => null)
    .on('dismiss_note_preview_window', () => null)
    .on('event.emit', () => null)
    .on('window.destroy', () => null);
}

let context: BrowserContext | undefined;
afterEach(async () => {
  await context?.close();
  context = undefined;
});

/** Opens the preview page, with the payload already in storage when one is given. */
async function openPreview(bridge: BridgeDouble, stored?: unknown): Promise<Page> {
  context = await newContext();
  if (stored !== undefined) {
    await context.addInitScript(
      ([key, text]) => {
        if (!sessionStorage.getItem('seeded')) {
          localStorage.setItem(key, text);
          sessionStorage.setItem('seeded', '1');
        }
      },
      [PAYLOAD_KEY, typeof stored === 'string' ? stored : JSON.stringify(stored)] as const,
    );
  }
  const page = await openPage(context, '/preview-note.html', bridge);
  await page.waitForSelector('#preview-copy-button');
  return page;
}

/** A second page of the same origin, standing in for the main window: its writes reach the preview as storage events. */
async function otherPage(bridge: BridgeDouble): Promise<Page> {
  return openPage(context!, '/tests/browser/fixtures/preview-opener.html', bridge);
}

const text = (page: Page, selector: string) => page.locator(selector).innerText();

describe('the preview page', () => {
  it('shows its first texts before any payload and applies its window effect', async () => {
    const bridge = previewBridge();
    const page = await openPreview(bridge);
    expect(await page.title()).toBe('笔记引用预览');
    expect(await text(page, '#preview-badge')).toBe('笔记');
    expect(await text(page, '#preview-title')).toBe('笔记预览');
    expect(await text(page, '.preview-subtitle')).toBe('只读预览，可选择、复制，不可编辑');
    expect(await text(page, '#preview-copy-button')).toBe('复制');
    expect(await text(page, '#preview-close-button')).toBe('关闭');
    expect(await text(page, '#preview-content')).toBe('点击正文里的笔记引用后，这里会显示对应内容。');
    expect(await page.locator('#preview-content').getAttribute('class')).toBe('preview-empty');
    expect(await text(page, '#preview-meta')).toBe('创建于 --\n更新于 --');
    expect(bridge.callsOf('apply_current_window_effects')).toHaveLength(1);

    // With nothing shown, copying does nothing.
    await page.click('#preview-copy-button');
    expect(await text(page, '#preview-copy-button')).toBe('复制');
  });

  it('renders the stored payload on load', async () => {
    const page = await openPreview(previewBridge(), payload);
    expect(await page.title()).toBe('笔记2');
    expect(await text(page, '#preview-badge')).toBe('笔记2');
    expect(await text(page, '#preview-title')).toBe('会议记录');
    expect(await page.locator('#preview-content').textContent()).toBe('周一  讨论排期 [图片]');
    expect(await page.locator('#preview-content').getAttribute('class')).toBeFalsy();
    expect(await page.locator('#preview-meta').innerHTML()).toBe('创建于 2024/03/05  09:07<br>更新于 2024/03/06  18:30');
    expect(await page.evaluate(() => document.documentElement.className)).toBe('theme-dark');
  });

  it('shows the label for a blank title and the empty-note text for blank content', async () => {
    const page = await openPreview(previewBridge(), { ...payload, title: '  ', content: ' \n ', theme: 'light' });
    expect(await text(page, '#preview-title')).toBe('笔记2');
    expect(await text(page, '#preview-content')).toBe('这条笔记还没有正文内容。');
    expect(await page.locator('#preview-content').getAttribute('class')).toBe('preview-empty');
    expect(await page.evaluate(() => document.documentElement.className)).toBe('theme-light');
  });

  it.each([
    ['not valid JSON', '{"noteLabel":'],
    ['JSON that is no record', 'null'],
  ])('keeps its first texts when the stored payload is %s', async (_name, stored) => {
    const page = await openPreview(previewBridge(), stored);
    expect(await text(page, '#preview-title')).toBe('笔记预览');
    expect(await page.title()).toBe('笔记引用预览');
  });

  it('looks different in the dark theme', async () => {
    const page = await openPreview(previewBridge(), { ...payload, theme: 'light' });
    const look = () =>
      page.evaluate(() => {
        const panel = getComputedStyle(document.querySelector('.preview-panel')!);
        return { color: getComputedStyle(document.body).color, panel: panel.backgroundImage };
      });
    const light = await look();
    expect(light.color).toBe('rgb(46, 49, 55)');
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgba(0, 0, 0, 0)');
    expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).toBe('hidden');

    const main = await otherPage(previewBridge());
    await main.evaluate(([key, value]) => localStorage.setItem(key, value), [
      PAYLOAD_KEY,
      JSON.stringify(payload),
    ] as const);
    await expect.poll(() => page.evaluate(() => document.documentElement.className)).toBe('theme-dark');
    const dark = await look();
    expect(dark.color).toBe('rgb(236, 238, 241)');
    expect(dark.panel).not.toBe(light.panel);
  });

  it('follows the main window through storage events', async () => {
    const bridge = previewBridge();
    const page = await openPreview(bridge, payload);
    const main = await otherPage(previewBridge());
    const write = (key: string, value: string) =>
      main.evaluate(([k, v]) => localStorage.setItem(k, v), [key, value] as const);

    await write(PAYLOAD_KEY, JSON.stringify({ ...payload, noteLabel: '笔记1', title: '新的标题' }));
    await expect.poll(() => text(page, '#preview-title')).toBe('新的标题');
    expect(await text(page, '#preview-badge')).toBe('笔记1');

    // Note text is shown as text, never read as markup.
    await write(PAYLOAD_KEY, JSON.stringify({ ...payload, title: '<b>新的标题</b>', content: '<img src=x>' }));
    await expect.poll(() => text(page, '#preview-title')).toBe('<b>新的标题</b>');
    expect(await page.locator('#preview-content').textContent()).toBe('<img src=x>');
    expect(await page.locator('.preview-panel b, .preview-panel img').count()).toBe(0);

    // A damaged payload is ignored; the page keeps what it shows.
    // So is an open flag other than "0".
    await write(PAYLOAD_KEY, '{"noteLabel":');
    await write(OPEN_KEY, '1');

    // The main window closed the preview: the page destroys its own window.
    // Events arrive in order, so the ones above have been handled by then.
    await write(OPEN_KEY, '0');
    await expect.poll(() => bridge.callsOf('window.destroy').length).toBe(1);
    expect(bridge.callsOf('window.destroy')[0]!.args).toEqual({});
    expect(await text(page, '#preview-title')).toBe('<b>新的标题</b>');
  });

  it('copies the content untrimmed and reports it on the button', async () => {
    const page = await openPreview(previewBridge(), payload);
    await page.click('#preview-copy-button');
    await expect.poll(() => text(page, '#preview-copy-button')).toBe('已复制');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(payload.content);
    await expect.poll(() => text(page, '#preview-copy-button'), { timeout: 5000 }).toBe('复制');
  });

  it('reports a failed copy on the button', async () => {
    const page = await openPreview(previewBridge(), payload);
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
    });
    await page.click('#preview-copy-button');
    await expect.poll(() => text(page, '#preview-copy-button')).toBe('复制失败');
    await expect.poll(() => text(page, '#preview-copy-button'), { timeout: 5000 }).toBe('复制');
  });

  it.each([
    ['Escape', (page: Page) => page.keyboard.press('Escape')],
    ['the close button', (page: Page) => page.click('#preview-close-button')],
  ])('closes itself through the program on %s and tells the main window', async (_name, act) => {
    const bridge = previewBridge();
    const page = await openPreview(bridge, payload);
    const main = await otherPage(previewBridge());
    await main.evaluate((key) => {
      localStorage.setItem(key, '1');
      (window as unknown as { flags: (string | null)[] }).flags = [];
      window.addEventListener('storage', (event) => {
        if (event.key === key) (window as unknown as { flags: (string | null)[] }).flags.push(event.newValue);
      });
    }, OPEN_KEY);

    await act(page);
    await expect.poll(() => bridge.callsOf('dismiss_note_preview_window').length).toBe(1);
    expect(await main.evaluate(() => (window as unknown as { flags: string[] }).flags)).toEqual(['0']);
    expect(bridge.callsOf('event.emit')).toHaveLength(0);
  });

  it('asks the main window to close it when the program cannot, and survives that failing too', async () => {
    const bridge = previewBridge().on('dismiss_note_preview_window', () => {
      throw '找不到窗口。';
    });
    const page = await openPreview(bridge, payload);
    await page.keyboard.press('Escape');
    await expect.poll(() => bridge.callsOf('event.emit').length).toBe(1);
    expect(bridge.callsOf('event.emit')[0]!.args).toEqual({ event: 'note-preview-close-request', payload: null });
    expect(await page.evaluate((key) => localStorage.getItem(key), OPEN_KEY)).toBe('0');

    bridge.on('event.emit', () => {
      throw 'not permitted';
    });
    await page.click('#preview-close-button');
    await expect.poll(() => bridge.callsOf('event.emit').length).toBe(2);
    expect(await text(page, '#preview-title')).toBe('会议记录');
  });

  it('works without its window effect and logs the failure', async () => {
    const bridge = previewBridge().on('apply_current_window_effects', () => {
      throw 'no effect here';
    });
    context = await newContext();
    const logged: string[] = [];
    context.on('console', (message) => {
      if (message.type() === 'error') logged.push(message.text());
    });
    const page = await openPage(context, '/preview-note.html', bridge);
    await expect.poll(() => logged.some((line) => line.includes('Failed to apply preview window effects'))).toBe(true);
    expect(await text(page, '#preview-title')).toBe('笔记预览');
  });

  it('stops with "Preview root not found" and stays empty without its root element', async () => {
    context = await newContext();
    const errors: string[] = [];
    context.on('weberror', (error) => errors.push(error.error().message));
    const page = await openPage(context, '/tests/browser/fixtures/preview-no-root.html', previewBridge());
    await expect.poll(() => errors).toContain('Preview root not found');
    expect(await page.evaluate(() => document.body.innerText.trim())).toBe('');
  });
});
