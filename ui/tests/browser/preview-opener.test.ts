// The preview opener as the main window's page uses it, against a double of the
// program that keeps a list of windows.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { BridgeDouble, closeBrowser, dispatchEvent, newContext, openPage } from './harness';

afterAll(closeBrowser);

const PAYLOAD_KEY = 'quillmere.note-preview.payload';
const OPEN_KEY = 'quillmere.note-preview.open';

const payload = {
  noteId: 4,
  noteLabel: '笔记2',
  title: '会议记录',
  content: '周一 讨论排期',
  createdAt: '2024/03/05  09:07',
  updatedAt: '2024/03/06  18:30',
  theme: 'light',
};

/** The program as the opener sees it: a main window on a scale-2 monitor, and whatever it creates. */
class FakeProgram {
  readonly bridge = new BridgeDouble();
  readonly windows = new Set(['main']);
  previewVisible = true;

  constructor() {
    this.bridge
      .on('window.list', () => [...this.windows])
      .on('window.outer_position', () => ({ x: 200, y: 100 }))
      .on('window.outer_size', () => ({ width: 1080, height: 1600 }))
      .on('window.current_monitor', () => ({
        name: 'screen',
        position: { x: 0, y: 0 },
        size: { width: 3024, height: 1964 },
        workArea: { position: { x: 0, y: 50 }, size: { width: 3024, height: 1830 } },
        scaleFactor: 2,
      }))
      .on('webview.create', (args) => {
        this.windows.add(args.label as string);
        this.previewVisible = true;
      })
      .on('window.is_visible', () => this.previewVisible)
      .on('window.show', () => {
        this.previewVisible = true;
      })
      .on('window.set_title', () => null)
      .on('window.set_always_on_top', () => null)
      .on('window.destroy', (args) => {
        this.windows.delete(args.label as string);
      })
      .on('dismiss_note_preview_window', () => {
        this.windows.delete('note-preview');
      })
      .on('event.emit', () => null);
  }

  /** Names of the calls made since the given index, without the window lookups. */
  namesSince(index: number): string[] {
    return this.bridge.calls.slice(index).map((c) => c.name).filter((n) => n !== 'window.list');
  }
}

type Opener = {
  openNotePreview(p: unknown): Promise<void>;
  closeNotePreview(): Promise<void>;
  dismissNotePreview(): Promise<void>;
  onNotePreviewCloseRequest(handler: () => void): Promise<() => void>;
  requestNotePreviewClose(): Promise<void>;
};
declare global {
  interface Window {
    notePreview: Opener;
  }
}

let context: BrowserContext | undefined;
afterEach(async () => {
  await context?.close();
  context = undefined;
});

async function openMain(program: FakeProgram): Promise<Page> {
  context ??= await newContext();
  const page = await openPage(context, '/tests/browser/fixtures/preview-opener.html', program.bridge);
  await page.waitForFunction(() => window.notePreview !== undefined);
  return page;
}

const open = (page: Page, p: unknown) => page.evaluate((q) => window.notePreview.openNotePreview(q), p);
const close = (page: Page) => page.evaluate(() => window.notePreview.closeNotePreview());
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

describe('openNotePreview', () => {
  it('creates the preview window beside the main window and shows it', async () => {
    const program = new FakeProgram();
    const page = await openMain(program);
    await open(page, payload);

    expect(program.bridge.callsOf('webview.create').map((c) => c.args)).toEqual([
      {
        label: 'note-preview',
        url: 'preview-note.html',
        title: '笔记2',
        // Main window 100, 50 logical, 540 × 800; work area 0, 25, 1512 × 915.
        x: 648,
        y: 118,
        width: 356,
        height: 660,
        minWidth: 300,
        minHeight: 320,
        focus: true,
        resizable: true,
        maximizable: false,
        minimizable: false,
        decorations: false,
        transparent: true,
        shadow: false,
        skipTaskbar: true,
        alwaysOnTop: false,
        visible: true,
        keepInsideWorkArea: true,
        parent: 'main',
      },
    ]);
    expect(program.namesSince(program.bridge.calls.findIndex((c) => c.name === 'webview.create'))).toEqual([
      'webview.create',
      'window.set_always_on_top',
      'window.show',
    ]);
    expect(program.bridge.callsOf('window.set_always_on_top')[0]!.args).toEqual({
      label: 'note-preview',
      alwaysOnTop: false,
    });
    expect(program.bridge.callsOf('window.show')[0]!.args).toEqual({ label: 'note-preview' });
    expect(JSON.parse((await stored(page, PAYLOAD_KEY))!)).toEqual(payload);
    expect(await stored(page, OPEN_KEY)).toBe('1');
  });

  it('leaves an open preview of the same payload alone, showing it again only when hidden', async () => {
    const program = new FakeProgram();
    const page = await openMain(program);
    await open(page, payload);
    const before = program.bridge.calls.length;

    await open(page, { ...payload });
    expect(program.namesSince(before)).toEqual(['window.is_visible']);

    program.previewVisible = false;
    const hidden = program.bridge.calls.length;
    await open(page, payload);
    expect(program.namesSince(hidden)).toEqual(['window.is_visible', 'window.show']);
  });

  it('refreshes an open preview with a new payload without moving or recreating it', async () => {
    const program = new FakeProgram();
    const page = await openMain(program);
    await open(page, payload);
    const before = program.bridge.calls.length;

    const next = { ...payload, noteLabel: '笔记1', theme: 'dark' };
    await open(page, next);
    expect(program.namesSince(before)).toEqual(['window.set_title', 'window.set_always_on_top', 'window.is_visible']);
    expect(program.bridge.callsOf('window.set_title')[0]!.args).toEqual({ label: 'note-preview', title: '笔记1' });
    expect(JSON.parse((await stored(page, PAYLOAD_KEY))!)).toEqual(next);

    // The refreshed payload is now the remembered one.
    const after = program.bridge.calls.length;
    await open(page, next);
    expect(program.namesSince(after)).toEqual(['window.is_visible']);
  });

  it('fails with the shell text when the window cannot be made, and tries again next time', async () => {
    const program = new FakeProgram();
    program.bridge.on('webview.create', () => {
      throw '无法创建窗口';
    });
    const page = await openMain(program);
    const failure = await page.evaluate((q) =>
      window.notePreview.openNotePreview(q).then(
        () => 'resolved',
        (error: unknown) => (error instanceof Error ? `Error: ${error.message}` : `bare: ${String(error)}`),
      ),
    payload);
    expect(failure).toBe('Error: 无法创建窗口');
    expect(JSON.parse((await stored(page, PAYLOAD_KEY))!)).toEqual(payload);
    expect(program.bridge.callsOf('window.show')).toHaveLength(0);

    program.bridge.on('webview.create', (args) => {
      program.windows.add(args.label as string);
    });
    await open(page, payload);
    expect(program.bridge.callsOf('webview.create')).toHaveLength(2);
    expect(program.bridge.callsOf('window.show')).toHaveLength(1);
  });

  it('places the preview by the page pixel ratio and screen when the shell names no monitor', async () => {
    const program = new FakeProgram();
    program.bridge
      .on('window.current_monitor', () => null)
      .on('window.outer_position', () => ({ x: 100, y: 400 }))
      .on('window.outer_size', () => ({ width: 300, height: 600 }));
    const page = await openMain(program);
    const view = await page.evaluate(() => ({ height: screen.availHeight, ratio: devicePixelRatio }));
    expect(view.ratio).toBe(1);
    await open(page, payload);
    const args = program.bridge.callsOf('webview.create')[0]!.args;
    // 68 below the main window's top, unless that passes the screen's bottom.
    const y = Math.min(400 + 68, view.height - 504 - 8);
    expect({ x: args.x, y: args.y, height: args.height }).toEqual({ x: 408, y, height: 504 });
  });
});

describe('closing', () => {
  it('closeNotePreview destroys the window, and the next open creates it anew', async () => {
    const program = new FakeProgram();
    const page = await openMain(program);
    await open(page, payload);
    await close(page);

    expect(program.bridge.callsOf('window.destroy').map((c) => c.args)).toEqual([{ label: 'note-preview' }]);
    expect(await stored(page, OPEN_KEY)).toBe('0');
    expect(await stored(page, PAYLOAD_KEY)).not.toBeNull();

    await open(page, payload);
    expect(program.bridge.callsOf('webview.create')).toHaveLength(2);
    expect(await stored(page, OPEN_KEY)).toBe('1');
  });

  it('closeNotePreview without a window only marks it closed, and ignores a failed destroy', async () => {
    const program = new FakeProgram();
    const page = await openMain(program);
    await close(page);
    expect(program.bridge.callsOf('window.destroy')).toHaveLength(0);
    expect(await stored(page, OPEN_KEY)).toBe('0');

    program.windows.add('note-preview');
    program.bridge.on('window.destroy', () => {
      throw 'cannot destroy';
    });
    await close(page);
    expect(program.bridge.callsOf('window.destroy')).toHaveLength(1);
  });

  it('after the preview closed itself, the same payload opens a new window', async () => {
    const program = new FakeProgram();
    const page = await openMain(program);
    await open(page, payload);
    await page.evaluate(() => window.notePreview.dismissNotePreview());
    expect(program.bridge.callsOf('dismiss_note_preview_window')).toHaveLength(1);
    expect(await stored(page, OPEN_KEY)).toBe('0');

    await close(page);
    await open(page, payload);
    expect(program.bridge.callsOf('webview.create')).toHaveLength(2);
  });

  it('dismissNotePreview fails with the program message when the command fails', async () => {
    const program = new FakeProgram();
    program.bridge.on('dismiss_note_preview_window', () => {
      throw '命令失败';
    });
    const page = await openMain(program);
    const result = await page.evaluate(() =>
      window.notePreview.dismissNotePreview().then(
        () => 'resolved',
        (error: unknown) => String(error),
      ),
    );
    expect(result).toBe('命令失败');
    expect(await stored(page, OPEN_KEY)).toBe('0');
  });

  it('delivers the close request to subscribers until they unsubscribe', async () => {
    const program = new FakeProgram();
    const page = await openMain(program);
    await page.evaluate(async () => {
      const w = window as unknown as { requests: number; stop: () => void };
      w.requests = 0;
      w.stop = await window.notePreview.onNotePreviewCloseRequest(() => {
        w.requests += 1;
      });
    });
    expect(program.bridge.callsOf('event.listen')[0]!.args).toEqual({ event: 'note-preview-close-request' });

    await dispatchEvent(page, 'note-preview-close-request', null);
    expect(await page.evaluate(() => (window as unknown as { requests: number }).requests)).toBe(1);

    await page.evaluate(() => (window as unknown as { stop: () => void }).stop());
    await dispatchEvent(page, 'note-preview-close-request', null);
    expect(await page.evaluate(() => (window as unknown as { requests: number }).requests)).toBe(1);

    await page.evaluate(() => window.notePreview.requestNotePreviewClose());
    expect(program.bridge.callsOf('event.emit').map((c) => c.args)).toEqual([
      { event: 'note-preview-close-request', payload: null },
    ]);
  });
});

describe('the two pages together', () => {
  it('the preview page follows the opener and the opener page hears the preview close itself', async () => {
    const program = new FakeProgram();
    const main = await openMain(program);
    await open(main, payload);

    const preview = await openPage(context!, '/preview-note.html', program.bridge.on('apply_current_window_effects', () => null));
    await expect.poll(() => preview.locator('#preview-title').innerText()).toBe('会议记录');

    await open(main, { ...payload, title: '改过的标题', theme: 'dark' });
    await expect.poll(() => preview.locator('#preview-title').innerText()).toBe('改过的标题');
    expect(await preview.evaluate(() => document.documentElement.className)).toBe('theme-dark');

    await main.evaluate((key) => {
      const w = window as unknown as { flags: (string | null)[] };
      w.flags = [];
      window.addEventListener('storage', (event) => {
        if (event.key === key) w.flags.push(event.newValue);
      });
    }, OPEN_KEY);
    await preview.keyboard.press('Escape');
    await expect.poll(() => main.evaluate(() => (window as unknown as { flags: string[] }).flags)).toEqual(['0']);
    expect(program.windows.has('note-preview')).toBe(false);

    // The main window then forgets the preview; the same reference opens a new window.
    await close(main);
    await open(main, { ...payload, title: '改过的标题', theme: 'dark' });
    expect(program.bridge.callsOf('webview.create')).toHaveLength(2);
  });
});
