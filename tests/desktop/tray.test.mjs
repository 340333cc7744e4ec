// The tray icon and the global shortcut of the real program, with real clicks
// and key presses: both toggle the main window; the tray menu's quit entry
// ends the program with exit code 0.
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  freshHome,
  runSync,
  sleep,
  startProgram,
  startTray,
  startWindowManager,
  trayIconGeometry,
  visibleWindows,
  waitFor,
  withScreenshotOnFailure,
} from './harness.mjs';

const shown = () => visibleWindows('Quillmere').length === 1;
const hidden = () => visibleWindows('Quillmere').length === 0;

test('the tray icon, its menu and the global shortcut drive the main window', async (t) => {
  const wm = await startWindowManager();
  const tray = await startTray();
  const home = freshHome();
  const program = startProgram(home.env);
  t.after(async () => {
    await program.stop();
    await tray.stop();
    await wm.stop();
    home.remove();
  });

  await withScreenshotOnFailure(t, async () => {
    await waitFor(shown, { message: 'the main window' });
    const icon = await waitFor(() => trayIconGeometry('Quillmere'), { message: 'the tray icon to be embedded' });
    const centre = [String(icon.x + Math.floor(icon.width / 2)), String(icon.y + Math.floor(icon.height / 2))];
    const click = (button) => runSync('xdotool', ['mousemove', ...centre, 'click', String(button)]);

    // A left click hides the main window; the next one shows it again.
    click(1);
    await waitFor(hidden, { message: 'the main window to hide after a left click' });
    click(1);
    await waitFor(shown, { message: 'the main window to show after a second left click' });

    // Super + Alt + G does the same.
    runSync('xdotool', ['key', 'super+alt+g']);
    await waitFor(hidden, { message: 'the main window to hide after the shortcut' });
    runSync('xdotool', ['key', 'super+alt+g']);
    await waitFor(shown, { message: 'the main window to show after the shortcut again' });

    // The menu's second entry quits, saving the geometry first.
    const stateFile = path.join(home.dataDir, 'window-state.json');
    rmSync(stateFile, { force: true });
    click(3);
    await sleep(700);
    runSync('xdotool', ['key', 'Down', 'Down', 'Return']);
    const { code } = await Promise.race([
      program.exited,
      sleep(15000).then(() => ({ code: 'still running' })),
    ]);
    assert.equal(code, 0, program.output.stderr);
    assert.ok(existsSync(stateFile), 'window-state.json written on quit');
  });
});
