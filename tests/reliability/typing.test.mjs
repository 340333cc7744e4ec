// Typing into the real program through the X server (xdotool), then ending it
// the hard way or the polite way, and reading the database back:
//   - kill -9 while typing steadily loses at most the last 2.5 s of what the
//     page had received, and leaves the database intact;
//   - SIGTERM right after the last key loses nothing.
// What the page held is sampled through WebDriver while the keys arrive, so a
// slow machine moves the sample times, not the verdict. The X server runs with
// key auto-repeat off (tests/reliability/run.sh starts Xvfb with -r): on a
// loaded machine a key's release can come late enough to repeat the key.
// xdotool stopped part-way can leave a key held down in the X server; every
// key it may hold is let go after it stops and again between trials, so no
// trial begins with a key down.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  freshHome,
  heldKeys,
  releaseKeys,
  runSync,
  sleep,
  startSession,
  startWindowManager,
  waitFor,
  withScreenshotOnFailure,
} from '../desktop/harness.mjs';
import { click, focusMainWindow, waitForMainPage, waitInPage } from '../desktop/lib/page-helpers.mjs';
import { contentText, figure, integrity, invoke, invokeOk, spread, trials } from './lib.mjs';

// What is typed: letters, digits and single spaces, so that the stored HTML
// reads back without guessing.
const TEXT = 'the quick brown fox jumps over 13 lazy dogs and 24 cats by the river bank ';
const KILL_KEY_DELAY_MS = 100;
const KILL_RULE_MS = 2500;
const KILL_AFTER_CHARS = 25;

/** A home whose store holds one empty note titled "trial", which the page opens first. */
function homeWithOneNote() {
  const home = freshHome();
  const note = invokeOk(home.dataDir, 'create_note');
  invokeOk(home.dataDir, 'save_note', { id: note.id, title: 'trial', content: '' });
  return { home, id: note.id, db: path.join(home.dataDir, 'quillmere.db') };
}

/** The program on `home`, its first note open and the keyboard in its editor. */
async function openEditor(home) {
  const session = await startSession(home.env);
  try {
    await waitForMainPage(session.driver);
    await waitInPage(
      session.driver,
      "const t = document.querySelector('.title-input'); return !!t && t.value === 'trial' && !!document.querySelector('.ProseMirror');",
      'the note to open',
    );
    await click(session.driver, '.ProseMirror');
    const id = focusMainWindow();
    await waitFor(() => runSync('xdotool', ['getactivewindow']).stdout.trim() === id, {
      message: 'the main window to have the keyboard',
      timeout: 10000,
    });
    await waitInPage(
      session.driver,
      "return document.activeElement && document.activeElement.classList.contains('ProseMirror');",
      'the editor to have the caret',
    );
    return session;
  } catch (error) {
    await session.stop();
    throw error;
  }
}

function storedText(db, id) {
  const row = JSON.parse(runSync('sqlite3', ['-json', db, `SELECT content FROM notes WHERE id = ${id}`]).stdout || '[]')[0];
  return row ? contentText(row.content) : null;
}

const editorLength = "const e = document.querySelector('.ProseMirror'); return e ? e.textContent.length : -1;";

// Records every printable key the page receives, so that a character missing
// from the note can be told apart: never delivered by the X server, or
// delivered and then lost by the page.
const recordKeys =
  "window.__typedKeys = ''; document.addEventListener('keydown', (e) => { if (e.key.length === 1) window.__typedKeys += e.key; }, true);";
const editorState =
  "const e = document.querySelector('.ProseMirror'); return e ? [e.textContent, window.__typedKeys ?? ''] : null;";

async function waitForExit(pid, timeout) {
  return waitFor(
    () => {
      if (!existsSync(`/proc/${pid}`)) return true;
      const state = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[0];
      return state === 'Z';
    },
    { message: 'the program to end', timeout },
  ).then(
    () => true,
    () => false,
  );
}

/**
 * Runs `count` trials, each on a fresh home whose one note is open with the
 * keyboard in its editor; `body` gets the trial's number, home, note id,
 * database path and session. The program and the home are gone afterwards.
 */
async function eachTrial(t, count, body) {
  for (let trial = 1; trial <= count; trial++) {
    const still = releaseKeys(TEXT);
    assert.deepEqual(still, [], `trial ${trial} would begin with keys held down`);
    const { home, id, db } = homeWithOneNote();
    const session = await openEditor(home);
    try {
      await withScreenshotOnFailure(t, () => body({ trial, home, id, db, session }));
    } finally {
      await session.stop();
      home.remove();
    }
  }
  releaseKeys(TEXT);
}

/** Stops an `xdotool type` part-way and lets go of every key it may hold. */
async function stopTyping(typist) {
  if (typist.exitCode === null && typist.signalCode === null) {
    const ended = new Promise((resolve) => typist.on('exit', resolve));
    typist.kill('SIGTERM');
    await ended;
  }
  return releaseKeys(TEXT);
}

let wm;
test.before(async () => {
  wm = await startWindowManager();
});
test.after(async () => {
  await wm?.stop();
});

test('an xdotool stopped between a press and its release leaves the key down until the harness lets go', async () => {
  // Half of each key's delay falls between its press and its release.
  const typist = spawn('xdotool', ['type', '--delay', '6000', 'ab'], { stdio: 'ignore', env: process.env });
  try {
    await waitFor(() => heldKeys().includes('a'), { message: 'xdotool to press "a"', timeout: 10000 });
  } finally {
    const ended = new Promise((resolve) => (typist.exitCode !== null ? resolve() : typist.on('exit', resolve)));
    typist.kill('SIGKILL');
    await ended;
  }
  // What the trials used to inherit from a killed xdotool.
  assert.ok(heldKeys().includes('a'), 'the key stays down once xdotool is gone');
  assert.deepEqual(releaseKeys('ab'), []);
});

test('kill -9 while typing steadily loses at most the last 2.5 s and keeps the database intact', async (t) => {
  const count = trials({ short: 3, long: 10 });
  const results = [];
  const faults = [];
  let undelivered = 0;
  try {
    await eachTrial(t, count, async ({ trial, home, id, db, session }) => {
      const samples = [];
      let sampling = true;
      await session.driver.executeScript(recordKeys);
      const sampler = (async () => {
        while (sampling) {
          const state = await session.driver.executeScript(editorState).catch(() => null);
          if (state !== null && sampling) {
            const text = state[0].replace(/\u00a0/g, ' ');
            samples.push({ at: Date.now(), length: text.length, text, keys: state[1] });
          }
          await sleep(100);
        }
      })();
      const started = Date.now();
      const typist = spawn('xdotool', ['type', '--delay', String(KILL_KEY_DELAY_MS), TEXT], { stdio: 'ignore', env: process.env });
      // Once the page holds a good part of the text (however slowly the
      // machine delivers keys), and up to 2 s later: well before the end.
      const reached = await waitFor(() => (samples.at(-1)?.length ?? 0) >= KILL_AFTER_CHARS, {
        message: `${KILL_AFTER_CHARS} typed characters in the editor`,
        timeout: 60000,
      }).then(
        () => true,
        () => false,
      );
      if (reached) await sleep(Math.floor(Math.random() * 2000));
      sampling = false;
      await sampler;
      const pid = session.programPid();
      const killedAt = Date.now();
      if (pid) process.kill(pid, 'SIGKILL');
      const stillDown = await stopTyping(typist);
      assert.ok(pid, 'the program is running');
      assert.deepEqual(stillDown, [], 'keys still held after xdotool stopped');
      assert.ok(await waitForExit(pid, 10000), 'the program ended on kill -9');

      const held = samples.length ? samples[samples.length - 1].length : 0;
      assert.ok(held > 0, `the keys reached the editor (${samples.length} samples)`);
      const stored = storedText(db, id);
      const check = integrity(db);
      const reopened = invoke(home.dataDir, 'list_notes');
      const storedLength = stored?.length ?? 0;
      const firstUnsaved = samples.find((sample) => sample.length > storedLength);
      const oldestLostMs = firstUnsaved ? killedAt - firstUnsaved.at : 0;
      results.push({ lost: Math.max(0, held - storedLength), oldestLostMs, check });
      t.diagnostic(
        `trial ${trial}: typed for ${killedAt - started} ms, page held ${held}, stored ${storedLength}, ` +
          `oldest lost character ${oldestLostMs} ms old, integrity ${check}`,
      );
      // What the page last showed and the keys it had received by then.
      const last = samples.at(-1) ?? { text: '', keys: '' };
      if (!TEXT.startsWith(last.keys)) {
        // The X server (or xdotool) left a key out on its way to the page:
        // the program can keep only what it was given.
        undelivered += 1;
        t.diagnostic(`trial ${trial}: the page received the keys ${JSON.stringify(last.keys)}, not what xdotool typed`);
      }
      if (stored === null) faults.push(`trial ${trial}: the note is gone`);
      else if (!last.keys.startsWith(last.text)) {
        faults.push(`trial ${trial}: the page received ${JSON.stringify(last.keys)} but shows ${JSON.stringify(last.text)}`);
      } else if (!(last.text.startsWith(stored) || stored.startsWith(last.text))) {
        faults.push(`trial ${trial}: stored text is not what the page showed: ${JSON.stringify(stored)} against ${JSON.stringify(last.text)}`);
      }
      if (check !== 'ok') faults.push(`trial ${trial}: integrity_check says ${check}`);
      if (reopened.status !== 0) faults.push(`trial ${trial}: the store does not open again: ${reopened.error}`);
      if (oldestLostMs > KILL_RULE_MS) {
        faults.push(
          `trial ${trial}: the page held ${firstUnsaved.length} characters ${oldestLostMs} ms before the kill, ` +
            `the database has ${storedLength} (at most the last ${KILL_RULE_MS} ms may be lost)`,
        );
      }
    });
  } finally {
    figure(
      `kill -9 while typing (${KILL_KEY_DELAY_MS} ms a key): ${results.length} of ${count} trials, ` +
        `lost chars per trial min/median/max ${spread(results.map((r) => r.lost))}, ` +
        `oldest lost ms ${spread(results.map((r) => r.oldestLostMs))}, ` +
        `integrity ok ${results.filter((r) => r.check === 'ok').length}/${results.length}, ` +
        `trials where a key never reached the page ${undelivered}, faults ${faults.length}`,
    );
  }
  assert.deepEqual(faults, [], faults.join('\n'));
});

test('SIGTERM right after typing loses nothing', async (t) => {
  const count = trials({ short: 5, long: 20 });
  const losses = [];
  const faults = [];
  let undelivered = 0;
  try {
    await eachTrial(t, count, async ({ trial, home, id, db, session }) => {
      const typed = TEXT.slice(0, 30);
      await session.driver.executeScript(recordKeys);
      const typing = runSync('xdotool', ['type', '--delay', '30', typed]);
      assert.equal(typing.status, 0, typing.stderr);
      // The keys the page has received so far (more may still be on their way).
      const received = await session.driver.executeScript("return window.__typedKeys ?? ''");
      const pid = session.programPid();
      assert.ok(pid, 'the program is running');
      process.kill(pid, 'SIGTERM');
      if (!(await waitForExit(pid, 20000))) faults.push(`trial ${trial}: still running 20 s after SIGTERM`);
      const stored = storedText(db, id) ?? '';
      const check = integrity(db);
      losses.push(typed.length - stored.length);
      t.diagnostic(`trial ${trial}: typed ${typed.length}, stored ${stored.length}, integrity ${check}`);
      if (!typed.startsWith(received)) {
        // A key never reached the page: what it did receive must all be kept.
        undelivered += 1;
        t.diagnostic(`trial ${trial}: the page received the keys ${JSON.stringify(received)}, not what xdotool typed`);
        if (!stored.startsWith(received)) {
          faults.push(`trial ${trial}: the page received ${JSON.stringify(received)}, stored ${JSON.stringify(stored)}`);
        }
      } else if (stored !== typed) {
        faults.push(`trial ${trial}: typed ${JSON.stringify(typed)}, stored ${JSON.stringify(stored)}`);
      }
      if (check !== 'ok') faults.push(`trial ${trial}: integrity_check says ${check}`);
    });
  } finally {
    figure(
      `SIGTERM right after typing: ${losses.length} of ${count} trials, ` +
        `lost chars per trial min/median/max ${spread(losses)}, trials with loss ${losses.filter((n) => n !== 0).length}, ` +
        `trials where a key never reached the page ${undelivered}, faults ${faults.length}`,
    );
  }
  assert.deepEqual(faults, [], faults.join('\n'));
});
