import { afterAll, expect, it } from 'vitest';
import { BridgeDouble, closeBrowser, newContext, openPage } from './harness';

afterAll(closeBrowser);

it('the main page reaches the program through the bridge', async () => {
  const bridge = new BridgeDouble()
    .on('list_note_summaries', () => [{ id: 1, title: 'a', excerpt: '', createdAt: 'x', updatedAt: 'x' }])
    .on('get_note', () => ({ id: 1, title: 'a', content: '', createdAt: 'x', updatedAt: 'x' }))
    .on('autostart.is_enabled', () => false);
  const context = await newContext();
  const page = await openPage(context, '/index.html', bridge);
  await page.waitForFunction(() => document.querySelector('.note-count')?.textContent === '1 条笔记');
  expect(await page.textContent('.note-card .note-card-heading')).toBe('a');
  expect(bridge.callsOf('list_note_summaries')[0]?.args).toEqual({});
  await expect.poll(() => bridge.callsOf('get_note').map((c) => c.args)).toEqual([{ id: 1 }]);
  // The page holds summaries: whole notes are never listed.
  expect(bridge.callsOf('list_notes')).toEqual([]);
  await context.close();
});
