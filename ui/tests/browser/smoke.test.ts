import { afterAll, expect, it } from 'vitest';
import { BridgeDouble, closeBrowser, newContext, openPage } from './harness';

afterAll(closeBrowser);

it('the main page reaches the program through the bridge', async () => {
  const bridge = new BridgeDouble()
    .on('list_notes', () => [{ id: 1, title: 'a', content: '', createdAt: 'x', updatedAt: 'x' }])
    .on('autostart.is_enabled', () => false);
  const context = await newContext();
  const page = await openPage(context, '/index.html', bridge);
  await page.waitForFunction(() => document.querySelector('.note-count')?.textContent === '1 条笔记');
  expect(await page.textContent('.note-card .note-card-heading')).toBe('a');
  expect(bridge.callsOf('list_notes')[0]?.args).toEqual({ query: null });
  await context.close();
});
