// The real program against a store it cannot write for a while:
//   - another program holds the write lock (a sqlite3 writer in BEGIN
//     EXCLUSIVE): saves fail at once with the reason, the window keeps
//     answering, and what was typed is saved by itself after the release;
//   - the data folder's disk is full, or the folder is read-only, at start:
//     the notes open read-only with a notice, saves are refused with the
//     reason, and the typing is saved by itself once the store can write.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { freshHome, runSync, sleep, startSession, waitFor, withScreenshotOnFailure } from '../desktop/harness.mjs';
import { click, waitForMainPage, waitInPage } from '../desktop/lib/page-helpers.mjs';
import { contentText, figure, integrity, invokeOk } from './lib.mjs';

const LOCK_HELD_MS = 8000;
const TYPED = 'abcdefghij';

/** The stored text of note `id`, or null. */
function storedText(db, id) {
  const query = `SELECT content FROM notes WHERE id = ${id}`;
  let result = runSync('sqlite3', ['-json', db, query]);
  // On a full disk or a read-only folder the reader cannot make the shared
  // index beside the file; the file, closed cleanly before, is then read as it is.
  if (result.status !== 0) result = runSync('sqlite3', ['-json', `file:${db}?immutable=1`, query]);
  const row = JSON.parse(result.stdout || '[]')[0];
  return row ? contentText(row.content) : null;
}

/** The program on `home`, its one note "trial" open. */
async function openTrialNote(home) {
  const session = await startSession(home.env);
  try {
    await waitForMainPage(session.driver);
    await waitInPage(
      session.driver,
      "const t = document.querySelector('.title-input'); return !!t && t.value === 'trial' && !!document.querySelector('.ProseMirror');",
      'the note to open',
    );
    return session;
  } catch (error) {
    await session.stop();
    throw error;
  }
}

/** Types `text` at the end of the editor through WebDriver. */
async function typeInEditor(driver, text) {
  const editor = await click(driver, '.ProseMirror');
  await editor.sendKeys(text);
}

const pageState = `return {
  pill: document.querySelector('.save-pill')?.textContent ?? null,
  banner: document.querySelector('.error-banner[role=alert]')?.textContent ?? null,
  notice: document.querySelector('.store-notice')?.textContent ?? null,
  editor: document.querySelector('.ProseMirror')?.textContent ?? null,
  cards: [...document.querySelectorAll('.note-card .note-card-heading')].map((e) => e.textContent),
};`;

// Asks the program for something cheap every 50 ms from inside the page and
// keeps the longest wait for an answer: the native main loop handles every
// request, so a loop held up by a busy store shows here.
const startProbe = `
  window.__probe = { longest: 0, answers: 0, running: true };
  (async () => {
    while (window.__probe.running) {
      const sent = performance.now();
      await window.webkit.messageHandlers.quillmere.postMessage({ kind: 'command', name: 'store_status', args: {} }).catch(() => {});
      window.__probe.longest = Math.max(window.__probe.longest, performance.now() - sent);
      window.__probe.answers += 1;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  })();`;
const readProbe = 'const p = window.__probe; return { longest: p.longest, answers: p.answers };';
const resetProbe = 'window.__probe.longest = 0; window.__probe.answers = 0;';

/** A sqlite3 writer (python3) holding BEGIN EXCLUSIVE on `db` until release(). */
async function holdWriteLock(db) {
  const holder = spawn(
    '/usr/bin/python3',
    [
      '-c',
      'import sqlite3, sys\n' +
        'c = sqlite3.connect(sys.argv[1], isolation_level=None)\n' +
        "c.execute('BEGIN EXCLUSIVE')\n" +
        "print('held', flush=True)\n" +
        'sys.stdin.read()\n' +
        "c.execute('COMMIT')\n" +
        "print('released', flush=True)\n",
      db,
    ],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  let said = '';
  holder.stdout.on('data', (chunk) => (said += chunk));
  const ended = new Promise((resolve) => holder.on('exit', resolve));
  await waitFor(() => said.includes('held'), { message: 'the other writer to hold the lock', timeout: 10000 });
  return {
    async release() {
      holder.stdin.end();
      await ended;
      assert.ok(said.includes('released'), 'the other writer let go of its lock');
    },
    kill: () => holder.kill('SIGKILL'),
  };
}

test('a store another program holds: saves fail at once, the window answers, and the text is saved after the release', async (t) => {
  const home = freshHome();
  const note = invokeOk(home.dataDir, 'create_note');
  invokeOk(home.dataDir, 'save_note', { id: note.id, title: 'trial', content: '' });
  const db = path.join(home.dataDir, 'quillmere.db');
  const session = await openTrialNote(home);
  let lock;
  t.after(async () => {
    lock?.kill();
    await session.stop();
    home.remove();
  });
  await withScreenshotOnFailure(t, async () => {
    const { driver } = session;
    await driver.executeScript(startProbe);
    await waitFor(async () => (await driver.executeScript(readProbe)).answers > 3, { message: 'the probe to run' });
    const idle = await driver.executeScript(readProbe);
    await driver.executeScript(resetProbe);

    lock = await holdWriteLock(db);
    const lockedAt = Date.now();
    await typeInEditor(driver, TYPED);
    const failed = await waitFor(
      async () => {
        const state = await driver.executeScript(pageState);
        return state.pill === '保存失败' && state.banner?.includes('数据库正被其他程序占用') ? state : null;
      },
      { message: 'the page to report the busy store', timeout: 30000 },
    );
    const failedAfterMs = Date.now() - lockedAt;
    assert.equal(failed.editor, TYPED);
    assert.equal(storedText(db, note.id), '', 'nothing is stored while the other program holds the lock');

    await sleep(Math.max(0, LOCK_HELD_MS - (Date.now() - lockedAt)));
    const whileLocked = await driver.executeScript(readProbe);
    await lock.release();
    const releasedAt = Date.now();
    lock = undefined;

    await waitFor(() => storedText(db, note.id) === TYPED, {
      message: 'the typed text to be stored after the release, with no key pressed',
      timeout: 60000,
      interval: 200,
    });
    const savedAfterMs = Date.now() - releasedAt;
    const after = await waitFor(
      async () => {
        const state = await driver.executeScript(pageState);
        return state.pill === '已保存' ? state : null;
      },
      { message: 'the pill to say 已保存' },
    );
    assert.equal(after.banner, null, 'the reason goes once a save went through');
    assert.equal(integrity(db), 'ok');
    figure(
      `busy store (another writer holds BEGIN EXCLUSIVE ${LOCK_HELD_MS} ms, ${TYPED.length} characters typed): ` +
        `failure shown ${failedAfterMs} ms after the lock was taken; saved ${savedAfterMs} ms after the release; ` +
        `longest native answer while locked ${Math.round(whileLocked.longest)} ms over ${whileLocked.answers} answers ` +
        `(idle ${Math.round(idle.longest)} ms)`,
    );
  });
});

/** Mounts a tmpfs of `size` on `dir`; answers { unmount, fill, makeRoom, readOnly } or { skip: why }. */
function smallDisk(dir, size) {
  mkdirSync(dir, { recursive: true });
  const mounted = runSync('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0700`, 'tmpfs', dir]);
  if (mounted.status !== 0) {
    return { skip: `cannot mount a tmpfs here (${(mounted.stderr || mounted.stdout).trim() || `exit ${mounted.status}`})` };
  }
  const filler = path.join(dir, 'filler');
  const remount = (mode) => {
    const done = runSync('mount', ['-o', `remount,${mode}`, dir]);
    assert.equal(done.status, 0, `remount ${mode}: ${done.stderr}`);
  };
  return {
    unmount: () => runSync('umount', ['-l', dir]),
    fill() {
      try {
        execFileSync('dd', ['if=/dev/zero', `of=${filler}`, 'bs=4096'], { stdio: 'ignore' });
      } catch {
        // dd ends with "No space left on device": the point of it.
      }
    },
    makeRoom: () => rmSync(filler, { force: true }),
    readOnly: (on) => remount(on ? 'ro' : 'rw'),
  };
}

for (const fault of [
  { name: 'a full disk', reason: '磁盘已满', cause: (disk) => disk.fill(), cure: (disk) => disk.makeRoom() },
  { name: 'a read-only data folder', reason: '数据文件夹是只读的', cause: (disk) => disk.readOnly(true), cure: (disk) => disk.readOnly(false) },
]) {
  test(`${fault.name} at start: the notes open read-only, saves are refused with the reason, and saved once the store can write`, async (t) => {
    const home = freshHome();
    const disk = smallDisk(home.dataDir, '8m');
    if (disk.skip) {
      figure(`${fault.name} at start: skipped, ${disk.skip}`);
      t.skip(disk.skip);
      home.remove();
      return;
    }
    const other = invokeOk(home.dataDir, 'create_note');
    invokeOk(home.dataDir, 'save_note', { id: other.id, title: 'kept', content: '<p>stored before</p>' });
    const note = invokeOk(home.dataDir, 'create_note');
    invokeOk(home.dataDir, 'save_note', { id: note.id, title: 'trial', content: '' });
    const db = path.join(home.dataDir, 'quillmere.db');
    // One run first, as a person's folder would have been used before.
    await (await openTrialNote(home)).stop();
    fault.cause(disk);

    let session;
    t.after(async () => {
      await session?.stop();
      disk.unmount();
      home.remove();
    });
    await withScreenshotOnFailure(t, async () => {
      session = await openTrialNote(home);
      const { driver } = session;
      const opened = await waitFor(
        async () => {
          const state = await driver.executeScript(pageState);
          return state.notice?.includes(fault.reason) ? state : null;
        },
        { message: `the notice to say ${fault.reason}` },
      );
      assert.deepEqual([...opened.cards].sort(), ['kept', 'trial']);

      await typeInEditor(driver, TYPED);
      await waitFor(
        async () => {
          const state = await driver.executeScript(pageState);
          return state.pill === '保存失败' && state.banner === `自动保存失败：${fault.reason}`;
        },
        { message: 'the refused save to show its reason', timeout: 30000 },
      );
      assert.equal(storedText(db, note.id), '');

      // Some tries fail first, so the back-off is under way when the store can write.
      await sleep(5000);
      fault.cure(disk);
      const curedAt = Date.now();
      await waitFor(() => storedText(db, note.id) === TYPED, {
        message: 'the typed text to be stored once the store can write',
        timeout: 60000,
        interval: 200,
      });
      const savedAfterMs = Date.now() - curedAt;
      const after = await waitFor(
        async () => {
          const state = await driver.executeScript(pageState);
          return state.pill === '已保存' && state.notice === null ? state : null;
        },
        { message: 'the pill to say 已保存 and the notice to go' },
      );
      assert.equal(after.banner, null);
      assert.equal(storedText(db, other.id), 'stored before');
      assert.equal(integrity(db), 'ok');
      figure(`${fault.name} at start: notes shown read-only with "${fault.reason}"; typing saved ${savedAfterMs} ms after the store could write again`);
    });
  });
}
