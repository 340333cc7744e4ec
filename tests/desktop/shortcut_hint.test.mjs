// The title bar's shortcut hint on the real program comes from the same
// definition as the key the program grabs.
import assert from 'node:assert/strict';
import test from 'node:test';

import { openSession, waitFor } from './harness.mjs';

test('the title bar names the shortcut the program grabs', async (t) => {
  const { driver } = await openSession(t);
  const hint = await waitFor(() => driver.executeScript("return document.querySelector('.hotkey-hint')?.textContent"), {
    message: 'the title bar',
  });
  assert.equal(hint, '全局呼出: Ctrl + Alt + G');
  // Set by the program before the page's scripts, and not writable by them.
  assert.equal(
    await driver.executeScript("window.quillmereProgram = null; return window.quillmereProgram?.shortcutHint"),
    'Ctrl + Alt + G',
  );
});
