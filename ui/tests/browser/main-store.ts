// A note store double for the main page's browser tests: answers the note
// commands from memory, the way the program's store does (stamps move on with
// every create and save, a save of an unknown id fails), and the window, dialog,
// opener and launch-at-login operations the page uses.
import type { BrowserContext, Page } from 'playwright-core';
import type { Note } from '../../src/native/commands';
import { BridgeDouble, newContext, openPage } from './harness';
import { matchesQuery, summaryOfNote } from './note-reading';

const BASE = Date.parse('2024-05-01T08:00:00Z');

/** A stored time stamp `minutes` after the store's first one. */
export function stamp(minutes: number): string {
  return new Date(BASE + minutes * 60_000).toISOString().replace('Z', '+00:00');
}

/** A note as the store would hand it out. */
export function note(id: number, title: string, content = '<p></p>', created = id, updated = created): Note {
  return { id, title, content, createdAt: stamp(created), updatedAt: stamp(updated) };
}

export class FakeStore {
  notes: Note[];
  /** What the confirmation dialog answers. */
  confirmAnswer = true;
  readonly questions: string[] = [];
  /** When set, saves fail with this message. */
  saveFailure: string | null = null;
  /** What store_status answers: a store opened read-only gives its reason. */
  readOnlyReason: string | null = null;
  /**
   * Notes per sort order whose summary carries its excerpt, as the program
   * sends the list: the first ones in either order and those without a title.
   */
  listedExcerpts = 100;
  private saveGate: Promise<void> | null = null;
  private clock: number;
  private nextId: number;

  constructor(notes: Note[] = []) {
    this.notes = notes.map((n) => ({ ...n }));
    this.nextId = Math.max(0, ...notes.map((n) => n.id)) + 1;
    this.clock = 1000;
  }

  private now(): string {
    return stamp(++this.clock);
  }

  /** Holds every save until the returned function is called. */
  holdSaves(): () => void {
    let release!: () => void;
    this.saveGate = new Promise((resolve) => (release = resolve));
    return () => {
      this.saveGate = null;
      release();
    };
  }

  get(id: number): Note | undefined {
    return this.notes.find((n) => n.id === id);
  }

  /** Every note, newest update first, as the store lists them. */
  listed(): Note[] {
    return [...this.notes].sort((a, b) => b.updatedAt.localeCompare(a.updatedAt) || b.id - a.id);
  }

  /** list_note_summaries' answer: every note, the excerpt only where the program sends it. */
  summaries() {
    const byUpdate = this.listed();
    const byCreation = [...this.notes].sort((a, b) => b.createdAt.localeCompare(a.createdAt) || b.id - a.id);
    const carried = new Set(
      [
        ...byUpdate.slice(0, this.listedExcerpts),
        ...byCreation.slice(0, this.listedExcerpts),
        ...this.notes.filter((n) => n.title.trim() === ''),
      ].map((n) => n.id),
    );
    return byUpdate.map((n) => {
      const { excerpt, ...rest } = summaryOfNote(n);
      return carried.has(n.id) ? { ...rest, excerpt } : rest;
    });
  }

  install(bridge: BridgeDouble): BridgeDouble {
    return bridge
      .on('list_notes', () => this.listed())
      .on('list_note_summaries', () => this.summaries())
      .on('get_note_excerpts', (args) =>
        (args.ids as number[]).flatMap((id) => {
          const found = this.get(id);
          return found ? [{ id, excerpt: summaryOfNote(found).excerpt }] : [];
        }),
      )
      .on('get_note', (args) => {
        const found = this.get(args.id as number);
        if (!found) throw 'Query returned no rows';
        return { ...found };
      })
      .on('search_notes', (args) =>
        this.notes.filter((n) => matchesQuery(n, String(args.query))).map((n) => n.id),
      )
      .on('create_note', () => {
        const at = this.now();
        const created = { id: this.nextId++, title: '', content: '', createdAt: at, updatedAt: at };
        this.notes.push(created);
        return created;
      })
      .on('save_note', async (args) => {
        if (this.saveGate) await this.saveGate;
        if (this.saveFailure) throw this.saveFailure;
        const found = this.get(args.id as number);
        if (!found) throw 'Query returned no rows';
        Object.assign(found, { title: args.title, content: args.content, updatedAt: this.now() });
        return { ...found };
      })
      .on('store_status', () => ({ readOnly: this.readOnlyReason !== null, reason: this.readOnlyReason }))
      .on('delete_note', (args) => {
        this.notes = this.notes.filter((n) => n.id !== args.id);
        return null;
      })
      .on('list_backlinks', (args) => {
        // The notes holding a note link to exactly this id, newest first.
        const href = `href="quillmere-note://${Number(args.id)}"`;
        const links = (content: string) => content.match(/<a\s[^>]*>/g) ?? [];
        return [...this.notes]
          .filter((n) => links(n.content).some((tag) => tag.includes(href) && tag.includes('data-link-kind="note"')))
          .sort((a, b) => b.updatedAt.localeCompare(a.updatedAt) || b.id - a.id)
          .map(({ id, title, updatedAt }) => ({ id, title, updatedAt }));
      })
      .on('dialog.confirm', (args) => {
        this.questions.push(args.message as string);
        return this.confirmAnswer;
      })
      .on('hide_main_window', () => null)
      .on('minimize_main_window', () => null)
      .on('toggle_maximize_main_window', () => null)
      .on('restore_default_window', () => null)
      .on('window.start_dragging', () => null)
      .on('opener.open_url', () => null)
      .on('autostart.is_enabled', () => false)
      .on('autostart.enable', () => null)
      .on('autostart.disable', () => null)
      .on('resolve_pasted_image', () => 'data:image/png;base64,')
      .on('event.emit', () => null)
      .on('window.list', () => []);
  }
}

export interface MainPage {
  context: BrowserContext;
  page: Page;
  bridge: BridgeDouble;
  store: FakeStore;
}

export interface OpenMainOptions {
  notes?: Note[];
  /** Browser storage entries written before the page loads. */
  storage?: Record<string, string>;
  /** Changes to the bridge before the page loads (failing answers, say). */
  prepare?: (bridge: BridgeDouble, store: FakeStore) => void;
  /** Install Playwright's fake clock before the page loads. */
  fakeClock?: boolean;
  viewport?: { width: number; height: number };
}

/** Opens index.html over a fresh store and waits until the first fetch has been rendered. */
export async function openMain(options: OpenMainOptions = {}): Promise<MainPage> {
  const store = new FakeStore(options.notes);
  const bridge = store.install(new BridgeDouble());
  options.prepare?.(bridge, store);
  const context = await newContext();
  if (options.fakeClock) await context.clock.install({ time: new Date('2024-06-01T09:00:00Z') });
  if (options.storage) {
    await context.addInitScript((entries: Record<string, string>) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, options.storage);
  }
  const page = await openPage(context, '/index.html', bridge);
  if (options.viewport) await page.setViewportSize(options.viewport);
  await page.waitForSelector('.note-count');
  await page.waitForFunction(() => document.querySelector('.sidebar')?.getAttribute('aria-busy') === 'false');
  return { context, page, bridge, store };
}

/** Texts of the visible note cards' headings, in list order. */
export function cardTitles(page: Page): Promise<string[]> {
  return page.$$eval('.note-card .note-card-heading', (els) => els.map((el) => el.textContent ?? ''));
}

/** The badges of the visible note cards, in list order. */
export function cardBadges(page: Page): Promise<string[]> {
  return page.$$eval('.note-card .note-sequence-badge', (els) => els.map((el) => el.textContent ?? ''));
}

/** Waits until the list follows the given search text (the list renders a deferred copy of it). */
export async function settledSearch(page: Page, text: string) {
  await page.waitForFunction((t) => document.querySelector('.note-count')?.getAttribute('data-search') === t, text);
}
