// Both pages checked with axe-core in the states a person sees most: the
// list with a note open (both themes), the settings and information panels,
// an empty store, a search that finds nothing, and the preview window's page.
// A serious or critical violation fails, and so does a missing h1, main
// landmark or content outside the landmarks, whatever axe rates them.
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { afterAll, describe, expect, it } from 'vitest';
import { BridgeDouble, closeBrowser, newContext, openPage } from './harness';
import { note, openMain, settledSearch, type OpenMainOptions } from './main-store';

afterAll(closeBrowser);

const axeSource = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

/** The structure rules axe rates moderate, held here as firmly as the serious ones. */
const STRUCTURE_RULES = ['page-has-heading-one', 'landmark-one-main', 'region', 'heading-order'];

interface Finding {
  id: string;
  impact: string | null;
  help: string;
  targets: string[];
}

/** axe's violations on the page as it stands that this program does not accept. */
async function unacceptedViolations(page: Page): Promise<Finding[]> {
  await page.addScriptTag({ path: axeSource });
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<{ violations: unknown[] }> } }).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return (result.violations as { id: string; impact: string | null; help: string; nodes: { target: unknown[] }[] }[]).map(
      (violation) => ({
        id: violation.id,
        impact: violation.impact,
        help: violation.help,
        targets: violation.nodes.map((node) => JSON.stringify(node.target)),
      }),
    );
  });
  return violations.filter(
    (violation) => violation.impact === 'serious' || violation.impact === 'critical' || STRUCTURE_RULES.includes(violation.id),
  );
}

const NOTES = [
  note(
    1,
    '周会纪要',
    '<p>议题 <a class="editor-link" href="https://example.test/plan" data-link-kind="web">计划</a></p><p>第二段</p>',
    1,
    9,
  ),
  note(2, '', '<p>只有正文的笔记</p>', 2, 5),
  note(3, '灵感', '<p></p>', 3, 3),
];

/** Opens the main page and waits until the open note's editor is there. */
async function mainWithEditor(options: OpenMainOptions) {
  const opened = await openMain(options);
  await opened.page.waitForSelector('.rich-editor-prosemirror');
  return opened;
}

describe('axe-core on the main page', { timeout: 120_000 }, () => {
  const states: [string, OpenMainOptions, (page: Page) => Promise<void>][] = [
    ['the list with a note open', { notes: NOTES }, async () => {}],
    [
      'the list with a note open, dark theme',
      { notes: NOTES, storage: { 'quillmere.settings.v1': '{"theme":"dark","fontSize":16}' } },
      async () => {},
    ],
    [
      'the settings panel open',
      { notes: NOTES },
      async (page) => {
        await page.click('button[aria-label="设置"]');
        await page.waitForSelector('.settings-popover');
      },
    ],
    [
      'the information panel open',
      { notes: NOTES },
      async (page) => {
        await page.click('button[aria-label="信息"]');
        await page.waitForSelector('.info-popover');
      },
    ],
    [
      'a search that finds nothing',
      { notes: NOTES },
      async (page) => {
        await page.fill('.search-field input', '没有这样的笔记');
        await settledSearch(page, '没有这样的笔记');
      },
    ],
  ];

  it.each(states)('%s', async (_name, options, reach) => {
    const { page, context } = await mainWithEditor(options);
    await reach(page);
    expect(await unacceptedViolations(page)).toEqual([]);
    await context.close();
  });

  it('an empty store', async () => {
    const { page, context } = await openMain();
    await page.waitForSelector('.editor-empty');
    expect(await unacceptedViolations(page)).toEqual([]);
    await context.close();
  });
});

describe('axe-core on the preview page', { timeout: 60_000 }, () => {
  const payload = {
    noteId: 4,
    noteLabel: '笔记2',
    title: '会议记录',
    content: '周一 讨论排期\n'.repeat(80),
    createdAt: '2024/03/05  09:07',
    updatedAt: '2024/03/06  18:30',
  };

  it.each([
    ['light', { ...payload, theme: 'light' }],
    ['dark', { ...payload, theme: 'dark' }],
    ['waiting for a note', null],
  ])('%s', async (_name, stored) => {
    const context = await newContext();
    if (stored) {
      await context.addInitScript((text) => localStorage.setItem('quillmere.note-preview.payload', text), JSON.stringify(stored));
    }
    const bridge = new BridgeDouble()
      .on('apply_current_window_effects', () => null)
      .on('event.emit', () => null);
    const page = await openPage(context, '/preview-note.html', bridge);
    await page.waitForSelector('#preview-copy-button');
    if (stored) await expect.poll(() => page.textContent('#preview-title')).toBe(stored.title);
    expect(await unacceptedViolations(page)).toEqual([]);
    await context.close();
  });
});
