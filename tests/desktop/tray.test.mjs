// The tray icon, its menu and the global shortcut on the real program, and the
// way out: the menu's quit entry and SIGTERM both let the page save the open
// note, write window-state.json and end with exit code 0.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  freshHome,
  root,
  runSync,
  sleep,
  startProgram,
  startSession,
  startTray,
  startWindowManager,
  trayIconGeometry,
  visibleWindows,
  waitFor,
  waitForMainWindow,
  waitForPage,
  windowGeometry,
  withScreenshotOnFailure,
} from './harness.mjs';

const invoke = path.join(root, 'build', 'quillmere-invoke');

/** Every visible window titled "Quillmere" (main window, tray icon, tray menu). */
function allQuillmereWindows() {
  return runSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmere$']).stdout.split('\n').filter(Boolean);
}

const mainVisible = (id) => visibleWindows('Quillmere').includes(id);
const netWmState = (id) => runSync('xprop', ['-id', id, '_NET_WM_STATE']).stdout;
const activeWindow = () => runSync('xdotool', ['getactivewindow']).stdout.trim();


/** Removes a test home; the web processes may still be writing their caches for a moment. */
async function removeHome(home) {
  for (let attempt = 0; ; attempt += 1) {
    try {
      home.remove();
      return;
    } catch (error) {
      if (attempt >= 20) throw error;
      await sleep(100);
    }
  }
}

/** Clicks at x, y of the screen. */
function clickAt(x, y, button) {
  const result = runSync('xdotool', ['mousemove', String(x), String(y), 'click', String(button)]);
  assert.equal(result.status, 0, result.stderr);
}

test('Ctrl+Alt+G hides and shows the main window, and brings back a minimised one', async (t) => {
  const wm = await startWindowManager();
  const home = freshHome();
  const program = startProgram(home.env);
  t.after(async () => {
    await program.stop();
    await wm.stop();
    await removeHome(home);
  });

  await withScreenshotOnFailure(t, async () => {
    const id = await waitForMainWindow(program);

    runSync('xdotool', ['key', 'ctrl+alt+g']);
    await waitFor(() => !mainVisible(id), { message: 'the shortcut to hide the main window' });
    assert.ok(existsSync(path.join(home.dataDir, 'window-state.json')), 'hiding saves the geometry');

    runSync('xdotool', ['key', 'ctrl+alt+g']);
    await waitFor(() => mainVisible(id) && activeWindow() === id, {
      message: 'the shortcut to show and focus the main window',
    });

    // Minimised: the shortcut un-minimises it instead of hiding it.
    runSync('xdotool', ['windowminimize', id]);
    await waitFor(() => netWmState(id).includes('_NET_WM_STATE_HIDDEN'), { message: 'the window to minimise' });
    runSync('xdotool', ['key', 'ctrl+alt+g']);
    await waitFor(() => !netWmState(id).includes('_NET_WM_STATE_HIDDEN') && mainVisible(id), {
      message: 'the shortcut to bring the minimised window back',
    });
    await waitFor(() => activeWindow() === id, { message: 'the restored window to have the focus' });

    assert.ok(program.alive());
    assert.doesNotMatch(program.output.stderr, /failed to register global shortcut/);
  });
});

test('a shortcut held by another program is reported on standard error and the start goes on', async (t) => {
  const first = freshHome();
  const second = freshHome();
  const holder = startProgram(first.env);
  let late;
  t.after(async () => {
    await late?.stop();
    await holder.stop();
    await removeHome(first);
    await removeHome(second);
  });

  await withScreenshotOnFailure(t, async () => {
    await waitForMainWindow(holder);
    late = startProgram(second.env);
    await waitFor(() => visibleWindows('Quillmere').length === 2 || !late.alive(), {
      message: 'the second main window',
    });
    assert.ok(late.alive(), late.output.stderr);
    await waitFor(() => late.output.stderr.includes('failed to register global shortcut: '), {
      message: 'the line on standard error',
    });
    assert.match(late.output.stderr, /^failed to register global shortcut: .+$/m);
    assert.doesNotMatch(holder.output.stderr, /failed to register global shortcut/);
  });
});

test('the tray icon toggles the window on a left click; its menu quits with code 0 after writing window-state.json', async (t) => {
  const wm = await startWindowManager();
  const tray = await startTray();
  const home = freshHome();
  const program = startProgram(home.env);
  t.after(async () => {
    await program.stop();
    await tray.stop();
    await wm.stop();
    await removeHome(home);
  });

  await withScreenshotOnFailure(t, async () => {
    const id = await waitForMainWindow(program);
    const icon = await waitFor(() => trayIconGeometry('Quillmere'), { message: 'the tray icon to embed' });
    const [cx, cy] = [icon.x + Math.floor(icon.width / 2), icon.y + Math.floor(icon.height / 2)];

    clickAt(cx, cy, 1);
    await waitFor(() => !mainVisible(id), { message: 'a left click to hide the main window' });
    clickAt(cx, cy, 1);
    await waitFor(() => mainVisible(id) && activeWindow() === id, {
      message: 'a left click to show and focus the main window',
    });

    // The right click opens the menu and leaves the window alone.
    const stateFile = path.join(home.dataDir, 'window-state.json');
    rmSync(stateFile, { force: true });
    const before = new Set(allQuillmereWindows());
    clickAt(cx, cy, 3);
    // The menu: a new window on screen (GTK also maps small helper windows off screen).
    const menu = await waitFor(
      () =>
        allQuillmereWindows()
          .filter((w) => !before.has(w))
          .map(windowGeometry)
          .find((g) => g && g.x >= 0 && g.y >= 0 && g.width > 50 && g.height > 20 && g.height < 200),
      { message: 'the menu to open' },
    );
    assert.ok(mainVisible(id), 'the right click left the main window as it was');

    // Two entries of equal height: the quit entry is the lower half.
    clickAt(menu.x + Math.floor(menu.width / 2), menu.y + Math.floor((menu.height * 3) / 4), 1);
    const timer = setTimeout(() => program.child.kill('SIGKILL'), 15000);
    const { code, signal } = await program.exited;
    clearTimeout(timer);
    assert.equal(signal, null, program.output.stderr);
    assert.equal(code, 0, program.output.stderr);
    assert.ok(existsSync(stateFile), 'window-state.json was written on the way out');
  });
});

test('SIGTERM lets the page save what was just typed before the program ends', async (t) => {
  const home = freshHome();
  // One note to open at start.
  const created = runSync(invoke, ['--data-dir', home.dataDir, 'create_note'], { env: home.env });
  assert.equal(created.status, 0, created.stderr);
  const { id: noteId } = JSON.parse(created.stdout);
  const saved = runSync(
    invoke,
    ['--data-dir', home.dataDir, 'save_note', JSON.stringify({ id: noteId, title: '收尾', content: '<p>开头</p>' })],
    { env: home.env },
  );
  assert.equal(saved.status, 0, saved.stderr);

  const session = await startSession(home.env);
  t.after(async () => {
    await session.stop();
    await removeHome(home);
  });
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    await waitForPage(driver);
    await waitFor(
      () => driver.executeScript("return document.querySelector('.rich-editor-prosemirror')?.textContent === '开头'"),
      { message: 'the note to open in the editor' },
    );
    const editor = await driver.findElement({ css: '.rich-editor-prosemirror' });
    await editor.click();
    // Typed and then ended at once: well inside the page's two seconds before autosave.
    await editor.sendKeys(' last words');
    const pid = session.programPid();
    assert.ok(pid, 'the program runs');
    process.kill(pid, 'SIGTERM');

    const state = () => {
      try {
        return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0];
      } catch {
        return '';
      }
    };
    await waitFor(() => !existsSync(`/proc/${pid}`) || state() === 'Z', { message: 'the program to end' });

    const db = path.join(home.dataDir, 'quillmere.db');
    const content = runSync('sqlite3', [db, `SELECT content FROM notes WHERE id = ${Number(noteId)}`]);
    assert.equal(content.status, 0, content.stderr);
    assert.match(content.stdout, /last words/);
  });
});

test('SIGTERM ends the program with code 0 after writing window-state.json', async (t) => {
  const home = freshHome();
  const program = startProgram(home.env);
  t.after(async () => {
    await program.stop();
    await removeHome(home);
  });

  await withScreenshotOnFailure(t, async () => {
    await waitForMainWindow(program);
    const stateFile = path.join(home.dataDir, 'window-state.json');
    rmSync(stateFile, { force: true });
    program.child.kill('SIGTERM');
    const timer = setTimeout(() => program.child.kill('SIGKILL'), 15000);
    const { code, signal } = await program.exited;
    clearTimeout(timer);
    assert.equal(signal, null, program.output.stderr);
    assert.equal(code, 0, program.output.stderr);
    assert.ok(existsSync(stateFile), 'window-state.json was written on the way out');
  });
});
