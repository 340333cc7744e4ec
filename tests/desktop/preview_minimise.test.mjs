// The note preview and the main window's states: minimising the main window
// leaves the preview open (the web view tells the page it is "hidden" then
// too), while hiding the main window closes it.
import assert from 'node:assert/strict';
import path from 'node:path';
import test from 'node:test';

import {
  freshHome,
  postFromPage,
  root,
  runSync,
  sleep,
  startWindowManager,
  visibleWindows,
  waitFor,
  withScreenshotOnFailure,
} from './harness.mjs';
import { click, launch, waitInPage } from './lib/page-helpers.mjs';

const invoke = path.join(root, 'build', 'quillmere-invoke');
const PREVIEW = 'note-preview';

async function windowLabels(driver) {
  const reply = await postFromPage(driver, { kind: 'shell', name: 'window.list', args: {} });
  if (!reply.ok) throw new Error(`window.list: ${reply.error ?? reply.thrown}`);
  return reply.value;
}

/** A home with a note and a second one (opened at start) that refers to it. */
function homeWithReference() {
  const home = freshHome();
  const run = (...args) => {
    const result = runSync(invoke, ['--data-dir', home.dataDir, ...args], { env: home.env });
    assert.equal(result.status, 0, result.stderr);
    return JSON.parse(result.stdout);
  };
  const target = run('create_note');
  run('save_note', JSON.stringify({ id: target.id, title: 'Shopping list', content: '<p>apples</p>' }));
  const plans = run('create_note');
  const reference = `<a href="quillmere-note://${target.id}" data-link-kind="note">Shopping list</a>`;
  run('save_note', JSON.stringify({ id: plans.id, title: 'Plans', content: `<p>See ${reference}</p>` }));
  return home;
}

test('minimising the main window keeps the note preview open; showing it again finds the preview there', async (t) => {
  const wm = await startWindowManager();
  const home = homeWithReference();
  const session = await launch(home);
  t.after(async () => {
    await session.stop();
    home.remove();
    await wm.stop();
  });
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    const mainHandle = await driver.getWindowHandle();
    await waitInPage(driver, "return !!document.querySelector('.ProseMirror a[data-link-kind=\"note\"]')", 'the reference');
    await click(driver, '.ProseMirror a[data-link-kind="note"]');
    await waitFor(async () => (await windowLabels(driver)).includes(PREVIEW), { message: 'the preview window' });
    await waitFor(() => visibleWindows('笔记1').length === 1, { message: 'the preview on screen' });

    await driver.executeScript(`
      window.__visibility = [];
      document.addEventListener('visibilitychange', () => window.__visibility.push(document.visibilityState));`);
    const [mainId] = visibleWindows('Quillmere');
    runSync('xdotool', ['windowminimize', '--sync', mainId]);
    await waitFor(() => runSync('xprop', ['-id', mainId, '_NET_WM_STATE']).stdout.includes('_NET_WM_STATE_HIDDEN'), {
      message: 'the main window to be minimised',
    });
    const seen = await waitFor(
      async () => {
        const states = await driver.executeScript('return window.__visibility');
        return states.length > 0 ? states : null;
      },
      { message: 'a visibilitychange in the minimised main page', timeout: 5000 },
    ).catch(() => []);
    t.diagnostic(`visibilitychange while minimised: ${JSON.stringify(seen)}`);
    // The page learns of the change and asks the program; give that its time.
    await sleep(1500);
    assert.ok((await windowLabels(driver)).includes(PREVIEW), 'the preview window still exists');

    runSync('xdotool', ['windowactivate', '--sync', mainId]);
    await waitFor(() => visibleWindows('Quillmere').length === 1, { message: 'the main window back' });
    await waitFor(() => visibleWindows('笔记1').length === 1, { message: 'the preview on screen again' });
    await driver.switchTo().window(mainHandle);
    assert.ok((await windowLabels(driver)).includes(PREVIEW));
  });
});
