// What was typed survives the end of the program: keys typed through the X
// server and followed at once by SIGTERM are all saved, and a kill -9 in the
// middle of steady typing, which never pauses for two seconds, loses only the
// last moments.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { freshHome, root, runSync, sleep, startWindowManager, waitFor, withScreenshotOnFailure } from './harness.mjs';
import { Key, click, focusMainWindow, launch, queryDb, waitInPage } from './lib/page-helpers.mjs';

const invoke = path.join(root, 'build', 'quillmere-invoke');

/** A home holding one note with `content`, which the program opens at start. */
function homeWithNote(content) {
  const home = freshHome();
  const created = runSync(invoke, ['--data-dir', home.dataDir, 'create_note'], { env: home.env });
  assert.equal(created.status, 0, created.stderr);
  const { id } = JSON.parse(created.stdout);
  const saved = runSync(
    invoke,
    ['--data-dir', home.dataDir, 'save_note', JSON.stringify({ id, title: 'typing', content })],
    { env: home.env },
  );
  assert.equal(saved.status, 0, saved.stderr);
  return { home, id };
}

function processEnded(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0] === 'Z';
  } catch {
    return !existsSync(`/proc/${pid}`);
  }
}

/**
 * Starts the program on a home with one note, puts the caret at the end of its
 * text and gives the main window the X keyboard; answers what the run needs.
 */
async function readyToType(t) {
  const { home, id } = homeWithNote('<p>start</p>');
  const session = await launch(home);
  t.after(async () => {
    await session.stop();
    home.remove();
  });
  const { driver } = session;
  await waitInPage(driver, "return document.querySelector('.ProseMirror')?.textContent === 'start'", 'the note to open');
  const body = await click(driver, '.ProseMirror');
  await body.sendKeys(Key.END);
  focusMainWindow();
  const pid = session.programPid();
  assert.ok(pid, 'the program runs');
  const storedText = () => {
    const [row] = queryDb(home, `SELECT content FROM notes WHERE id = ${Number(id)}`);
    return row.content.replace(/^<p>|<\/p>$/g, '');
  };
  return { driver, pid, storedText };
}

test('keys typed through the X server and followed at once by SIGTERM are all saved', async (t) => {
  const wm = await startWindowManager();
  t.after(() => wm.stop());
  // Several runs: the loss depended on where the signal fell among the keys.
  for (let trial = 1; trial <= 4; trial++) {
    await t.test(`run ${trial}`, async (tt) => {
      const { pid, storedText } = await readyToType(tt);
      await withScreenshotOnFailure(tt, async () => {
        const typed = ` run${trial} the quick brown fox jumps`;
        runSync('xdotool', ['type', '--delay', '12', typed]);
        process.kill(pid, 'SIGTERM');
        await waitFor(() => processEnded(pid), { message: 'the program to end', timeout: 15000 });
        assert.equal(storedText(), `start${typed}`);
      });
    });
  }
});

test('kill -9 during steady typing keeps what was typed up to the last few seconds', async (t) => {
  const wm = await startWindowManager();
  t.after(() => wm.stop());
  const { pid, storedText } = await readyToType(t);
  await withScreenshotOnFailure(t, async () => {
    // 60 keys 100 ms apart: six seconds without the two-second pause that a
    // save used to wait for.
    const typed = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX';
    runSync('xdotool', ['type', '--delay', '100', typed]);
    process.kill(pid, 'SIGKILL');
    await waitFor(() => processEnded(pid), { message: 'the program to end', timeout: 15000 });
    await sleep(200);
    const kept = storedText();
    assert.ok(kept.startsWith('start'), kept);
    const keys = kept.slice('start'.length);
    // A save starts at the latest two seconds after the oldest change it has
    // not saved, so what is lost is the last moments' keys (and those the web
    // view had not yet handed to the page); how many depends on the machine.
    t.diagnostic(`kept ${keys.length} of ${typed.length} keys typed 100 ms apart`);
    assert.ok(keys.length > 0, 'typing without a pause is saved while it goes on');
    assert.equal(keys, typed.slice(0, keys.length), 'what was saved is what was typed first');
  });
});
