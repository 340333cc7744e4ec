// The main page meeting the desktop: a picture pasted from the X clipboard
// with the keyboard becomes a file in the data folder's "images" and a name in
// the stored content, and quitting from the tray menu right after typing keeps
// what was typed.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import {
  freshHome,
  runSync,
  startSession,
  startTray,
  startWindowManager,
  waitFor,
  withScreenshotOnFailure,
} from './harness.mjs';
import {
  TEXT,
  chooseTrayMenuEntry,
  click,
  createNote,
  focusMainWindow,
  putOnClipboard,
  startSessionKeepingExit,
  storedNotes,
  typeBody,
  typeTitle,
  waitForMainPage,
  waitForPill,
  waitInPage,
} from './lib/page-helpers.mjs';

/** A small PNG picture made with ImageMagick; answers its path and bytes. */
function makePicture(dir) {
  const file = path.join(dir, 'square.png');
  const made = runSync('convert', ['-size', '48x32', 'gradient:#2f6fed-#f5b800', `PNG32:${file}`]);
  assert.equal(made.status, 0, made.stderr);
  return { file, bytes: readFileSync(file) };
}

test('a picture pasted from the X clipboard is stored in "images" and named in the saved content', async (t) => {
  const wm = await startWindowManager();
  const home = freshHome();
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'quillmere-picture-'));
  const session = await startSession(home.env);
  let clipboard;
  t.after(async () => {
    await clipboard?.stop();
    await session.stop();
    await wm.stop();
    home.remove();
    rmSync(scratch, { recursive: true, force: true });
  });
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    await waitForMainPage(driver);
    await createNote(driver);
    await typeTitle(driver, 'With a picture');
    await typeBody(driver, 'Above the picture');

    const picture = makePicture(scratch);
    clipboard = await putOnClipboard(picture.file, 'image/png');
    // The editor has the caret; the keyboard goes to the window that has the X focus.
    await click(driver, '.ProseMirror');
    focusMainWindow();
    runSync('xdotool', ['key', '--clearmodifiers', 'ctrl+v']);

    const name = await waitInPage(
      driver,
      "const img = document.querySelector('.ProseMirror img[data-image-name]'); return img ? img.dataset.imageName : null;",
      'the pasted picture in the editor',
    );
    assert.match(name, /^img-.+\.png$/);
    assert.deepEqual(
      await driver.executeScript(`
        const img = document.querySelector('.ProseMirror img[data-image-name]');
        return { loaded: img.complete && img.naturalWidth, height: img.naturalHeight };`),
      { loaded: 48, height: 32 },
    );

    // The file holds the very bytes that were on the clipboard.
    const images = path.join(home.dataDir, 'images');
    assert.deepEqual(readdirSync(images), [name]);
    assert.ok(readFileSync(path.join(images, name)).equals(picture.bytes), 'the stored picture is the pasted one');

    // After the pause the stored content names the picture, and holds no bytes of it.
    await waitForPill(driver, TEXT.waiting);
    await waitForPill(driver, TEXT.saved);
    const [note] = await waitFor(() => {
      const rows = storedNotes(home);
      return rows.length === 1 && rows[0].content.includes(name) ? rows : null;
    }, { message: 'the picture name in quillmere.db', timeout: 10000 });
    assert.equal(note.title, 'With a picture');
    assert.match(note.content, /^<p>Above the picture<\/p>/);
    assert.ok(note.content.includes(`data-image-name="${name}"`), note.content);
    assert.ok(note.content.includes(`quillmere-image://${name}`), note.content);
    assert.ok(!note.content.includes('data:'), 'no picture bytes in the database');
  });
});

test('quitting from the tray menu right after typing saves the text and ends with status 0', async (t) => {
  const tray = await startTray();
  const home = freshHome();
  const session = await startSessionKeepingExit(home);
  t.after(async () => {
    await session.stop();
    await tray.stop();
    home.remove();
  });
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    await waitForMainPage(driver);
    await createNote(driver);
    await typeTitle(driver, 'Last words');
    await typeBody(driver, 'typed just before quitting');
    // No pause: the menu is used while the page still waits to save.
    await waitForPill(driver, TEXT.waiting);
    await chooseTrayMenuEntry(2);

    const { status } = await waitFor(() => {
      const code = session.exitStatus();
      return code === null ? null : { status: code };
    }, { message: 'the program to end', timeout: 20000 });
    assert.equal(status, 0);

    const rows = storedNotes(home);
    assert.equal(rows.length, 1);
    assert.equal(rows[0].title, 'Last words');
    assert.equal(rows[0].content, '<p>typed just before quitting</p>');
    assert.ok(existsSync(path.join(home.dataDir, 'window-state.json')), 'the geometry was saved on the way out');
  });
});
