// The main window's geometry on the real program: window-state.json follows
// every move and resize, a restart brings the window back where it was, an
// unreadable file gives way to the default geometry, and hiding the window
// takes an open preview window with it. Under Xvfb without a window manager the
// work area is the whole 1920 × 1080 screen, so the default geometry is
// 960 × 886 at 480, 97.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  freshHome,
  openSession,
  createWindowFromPage,
  postFromPage,
  runSync,
  startProgram,
  visibleWindows,
  waitFor,
  waitForPage,
  withScreenshotOnFailure,
} from './harness.mjs';

const DEFAULT_GEOMETRY = { x: 480, y: 97, width: 960, height: 886 };

/** The X geometry of the one visible main window. */
function mainWindowGeometry() {
  const [id] = visibleWindows('Quillmere');
  if (!id) return null;
  const result = runSync('xdotool', ['getwindowgeometry', '--shell', id]);
  const values = Object.fromEntries(
    result.stdout
      .split('\n')
      .filter((line) => line.includes('='))
      .map((line) => line.split('=')),
  );
  return { id, x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

/** Waits until the main window stands at `expected` (x, y, width, height). */
async function waitForGeometry(expected, message) {
  let last;
  try {
    return await waitFor(
      () => {
        last = mainWindowGeometry();
        return last && ['x', 'y', 'width', 'height'].every((key) => last[key] === expected[key]) ? last : null;
      },
      { message },
    );
  } catch (error) {
    throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`);
  }
}

function stateFile(home) {
  return path.join(home.dataDir, 'window-state.json');
}

function readState(home) {
  try {
    return readFileSync(stateFile(home), 'utf8');
  } catch {
    return null;
  }
}

/** The written form, byte for byte. */
function writtenForm({ x, y, width, height }, maximized = false) {
  const number = (n) => (Number.isInteger(n) ? `${n}.0` : String(n));
  return `{\n  "x": ${number(x)},\n  "y": ${number(y)},\n  "width": ${number(width)},\n  "height": ${number(height)},\n  "maximized": ${maximized}\n}`;
}

async function startAndWaitForWindow(home, t) {
  const program = startProgram(home.env);
  t.after(() => program.stop());
  await waitFor(() => visibleWindows('Quillmere').length === 1 || !program.alive(), { message: 'the main window' });
  assert.ok(program.alive(), program.output.stderr);
  return program;
}

test('moving or resizing the main window rewrites window-state.json, and a restart restores it', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());

  await withScreenshotOnFailure(t, async () => {
    // A first start has no file: the default geometry of the screen.
    const first = await startAndWaitForWindow(home, t);
    const { id } = await waitForGeometry(DEFAULT_GEOMETRY, 'the default geometry');

    runSync('xdotool', ['windowmove', id, '300', '200']);
    await waitFor(() => readState(home) === writtenForm({ x: 300, y: 200, width: 960, height: 886 }), {
      message: `the moved geometry in window-state.json (holds ${readState(home)})`,
    });

    runSync('xdotool', ['windowsize', id, '700', '800']);
    const resized = writtenForm({ x: 300, y: 200, width: 700, height: 800 });
    await waitFor(() => readState(home) === resized, {
      message: `the new size in window-state.json (holds ${readState(home)})`,
    });

    await first.stop();
    assert.equal(readState(home), resized);

    await startAndWaitForWindow(home, t);
    await waitForGeometry({ x: 300, y: 200, width: 700, height: 800 }, 'the restored geometry');
  });
});

test('a saved geometry is held inside the screen at start', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());
  mkdirSync(home.dataDir, { recursive: true });
  // Too narrow, too tall, and reaching past the right edge.
  writeFileSync(stateFile(home), '{"maximized": false, "height": 2000, "width": 300, "y": 10, "x": 1700, "note": "kept"}');

  await withScreenshotOnFailure(t, async () => {
    await startAndWaitForWindow(home, t);
    await waitForGeometry({ x: 1500, y: 0, width: 420, height: 1080 }, 'the held geometry');
  });
});

test('an unreadable window-state.json is replaced by the default geometry', async (t) => {
  for (const content of ['{"x": 10, "y": 10, "width": 600, "height": 700, "maximized": 1}', 'not json at all']) {
    await t.test(content, async (tt) => {
      const home = freshHome();
      tt.after(() => home.remove());
      mkdirSync(home.dataDir, { recursive: true });
      writeFileSync(stateFile(home), content);

      await withScreenshotOnFailure(tt, async () => {
        await startAndWaitForWindow(home, tt);
        await waitForGeometry(DEFAULT_GEOMETRY, 'the default geometry');
        // The file was deleted at start; the window's own events may have
        // written the default geometry since, but never the old content.
        const now = readState(home);
        assert.ok(now === null || now === writtenForm(DEFAULT_GEOMETRY), `window-state.json holds ${now}`);
      });
    });
  }
});

test('hide_main_window hides the main window and destroys an open preview window', async (t) => {
  const { home, driver } = await openSession(t);

  await withScreenshotOnFailure(t, async () => {
    const created = await createWindowFromPage(driver, {
      label: 'note-preview',
      url: 'preview-note.html',
      title: 'Preview under test',
      width: 356,
      height: 500,
      parent: 'main',
    });
    assert.deepEqual(created, { ok: true, value: null });
    await waitFor(() => visibleWindows('Preview under test').length === 1, { message: 'the preview window' });

    const hidden = await postFromPage(driver, { kind: 'command', name: 'hide_main_window', args: {} });
    assert.deepEqual(hidden, { ok: true, value: null });

    await waitFor(() => visibleWindows('Quillmere').length === 0, { message: 'the main window to hide' });
    assert.equal(visibleWindows('Preview under test').length, 0);
    const listed = await postFromPage(driver, { kind: 'shell', name: 'window.list', args: {} });
    assert.deepEqual(listed, { ok: true, value: ['main'] });
    assert.ok(existsSync(stateFile(home)), 'the geometry was saved');
    assert.deepEqual(await postFromPage(driver, { kind: 'shell', name: 'window.is_visible', args: {} }), {
      ok: true,
      value: false,
    });
  });
});

test('the preview page is refused what the permission set leaves out, and other windows get nothing', async (t) => {
  const { home, driver } = await openSession(t);

  await withScreenshotOnFailure(t, async () => {
    const mainHandle = await driver.getWindowHandle();
    for (const label of ['note-preview', 'stray']) {
      const created = await createWindowFromPage(driver, {
        label,
        url: `preview-note.html?window=${label}`,
        title: label,
        width: 356,
        height: 500,
      });
      assert.deepEqual(created, { ok: true, value: null }, label);
    }
    const handles = await waitFor(async () => {
      const all = await driver.getAllWindowHandles();
      return all.length === 3 ? all : null;
    }, { message: 'the two extra windows' });

    const shellOp = (name, args = {}) => postFromPage(driver, { kind: 'shell', name, args });
    const byLabel = {};
    for (const handle of handles.filter((h) => h !== mainHandle)) {
      await driver.switchTo().window(handle);
      await waitForPage(driver);
      byLabel[new URL(await driver.getCurrentUrl()).searchParams.get('window')] = handle;
    }

    // The preview page: queries yes, moving itself no.
    await driver.switchTo().window(byLabel['note-preview']);
    assert.deepEqual(await shellOp('app.name'), { ok: true, value: 'Quillmere' });
    const move = await shellOp('window.set_position', { x: 10, y: 10 });
    assert.equal(move.ok, false);
    assert.match(move.error, /not allowed/);
    const hide = await shellOp('window.hide');
    assert.equal(hide.ok, false);
    assert.deepEqual(await shellOp('window.is_visible'), { ok: true, value: true });
    // The program's own commands are not governed by the permission set.
    assert.deepEqual(await postFromPage(driver, { kind: 'command', name: 'list_notes', args: {} }), { ok: true, value: [] });

    // Any other label: not even a query.
    await driver.switchTo().window(byLabel.stray);
    const name = await shellOp('app.name');
    assert.equal(name.ok, false);
    assert.match(name.error, /not allowed/);
  });
});
