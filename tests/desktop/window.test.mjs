// The main window under a window manager: a close request hides it and the
// program lives on.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  freshHome,
  runSync,
  sleep,
  startProgram,
  startWindowManager,
  visibleWindows,
  waitFor,
  withScreenshotOnFailure,
} from './harness.mjs';

test('a close request hides the main window and the program keeps running', async (t) => {
  const wm = await startWindowManager();
  const home = freshHome();
  const program = startProgram(home.env);
  t.after(async () => {
    await program.stop();
    await wm.stop();
    home.remove();
  });

  await withScreenshotOnFailure(t, async () => {
    const [id] = await waitFor(() => {
      const ids = visibleWindows('Quillmere');
      return ids.length === 1 ? ids : null;
    }, { message: 'the main window to appear' });

    // The window manager's close: _NET_CLOSE_WINDOW, passed on as WM_DELETE_WINDOW.
    const close = runSync('wmctrl', ['-i', '-c', `0x${Number(id).toString(16)}`]);
    assert.equal(close.status, 0, close.stderr);

    await waitFor(() => visibleWindows('Quillmere').length === 0, { message: 'the main window to hide' });
    await sleep(500);
    assert.ok(program.alive(), `the program ended: ${program.output.stderr}`);
    // Hidden, not destroyed: the window still exists.
    assert.equal(runSync('xdotool', ['search', '--name', '^Quillmere$']).stdout.includes(id), true);
    assert.ok(existsSync(path.join(home.dataDir, 'window-state.json')));
  });
});
