// Browser tests: Debian's Chromium driven by playwright-core, with the program's
// bridge replaced by a double that answers from Node and records every call.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { inject } from 'vitest';

export interface BridgeCall {
  kind: 'command' | 'shell';
  name: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>, call: BridgeCall) => unknown | Promise<unknown>;

/**
 * Stands in for the native program. Answers come from handlers set with on();
 * a handler that throws a string makes the page's call reject with that string.
 * Calls without a handler reject with "no handler for NAME".
 */
export class BridgeDouble {
  readonly calls: BridgeCall[] = [];
  private handlers = new Map<string, Answer>();

  /** Sets the answer for a command or shell operation name. */
  on(name: string, answer: Answer): this {
    this.handlers.set(name, answer);
    return this;
  }

  callsOf(name: string): BridgeCall[] {
    return this.calls.filter((c) => c.name === name);
  }

  async answer(call: BridgeCall): Promise<{ ok: true; value: unknown } | { ok: false; error: string }> {
    this.calls.push(call);
    const handler = this.handlers.get(call.name);
    if (!handler) {
      if (call.name === 'event.listen' || call.name === 'event.unlisten') return { ok: true, value: null };
      return { ok: false, error: `no handler for ${call.name}` };
    }
    try {
      const value = await handler(call.args ?? {}, call);
      return { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      return { ok: false, error: typeof error === 'string' ? error : String(error) };
    }
  }
}

let browser: Browser | undefined;

/** One Chromium for the test file; closed by closeBrowser(). */
export async function launchBrowser(): Promise<Browser> {
  browser ??= await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return browser;
}

export async function closeBrowser() {
  await browser?.close();
  browser = undefined;
}

/** A fresh context (own storage) with clipboard access granted. */
export async function newContext(): Promise<BrowserContext> {
  const b = await launchBrowser();
  const context = await b.newContext({ viewport: { width: 1000, height: 760 } });
  const base = inject('baseUrl');
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
  return context;
}

/**
 * Opens a page of ui/ (for example "/index.html", or a fixture under
 * "/tests/browser/fixtures/") with the bridge double installed before any script.
 */
export async function openPage(context: BrowserContext, path: string, bridge: BridgeDouble): Promise<Page> {
  const page = await context.newPage();
  await page.exposeFunction('__bridgeDoubleAnswer', (call: BridgeCall) => bridge.answer(call));
  await page.addInitScript(() => {
    const w = window as unknown as {
      webkit: unknown;
      __bridgeDoubleAnswer: (call: unknown) => Promise<unknown>;
    };
    w.webkit = {
      messageHandlers: {
        quillmere: { postMessage: (message: unknown) => w.__bridgeDoubleAnswer(message) },
      },
    };
  });
  page.on('pageerror', (error) => console.error(`[page error] ${error.message}`));
  await page.goto(inject('baseUrl') + path);
  return page;
}

/** Delivers an event between windows to a page, as the program does. */
export async function dispatchEvent(page: Page, event: string, payload: unknown) {
  await page.evaluate(([e, p]) => window.__quillmereDispatch?.(e as string, p), [event, payload] as const);
}
