// Saves that are cut short: the process killed (kill -9) in the middle of
// saving a large note, and a data folder whose disk is full. Each save either
// lands whole or leaves the note as it was; other notes are never touched and
// the database stays intact.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { runSync, sleep } from '../desktop/harness.mjs';
import { figure, integrity, invoke, invokeInBackground, invokeOk, scratch, spread, sqlite, trials } from './lib.mjs';

function noteRow(db, id) {
  return sqlite(db, `SELECT title, content FROM notes WHERE id = ${id}`, { json: true })[0] ?? null;
}

test('kill -9 during large saves leaves each note whole and the database intact', async (t) => {
  const count = trials({ short: 10, long: 50 });
  const work = scratch();
  t.after(work.remove);
  const dataDir = path.join(work.dir, 'data');
  const db = path.join(dataDir, 'quillmere.db');
  const keep = invokeOk(dataDir, 'create_note');
  invokeOk(dataDir, 'save_note', { id: keep.id, title: 'kept', content: '<p>never touched</p>' });
  const big = invokeOk(dataDir, 'create_note');
  const argsFile = path.join(work.dir, 'args.json');

  // One save to its end gives the span within which the kills fall.
  const bodyOf = (letter, megabytes) => `<p>${letter.repeat(megabytes * 1024 * 1024)}</p>`;
  writeFileSync(argsFile, JSON.stringify({ id: big.id, title: 'big a', content: bodyOf('a', 8) }));
  const started = Date.now();
  const first = await invokeInBackground(dataDir, 'save_note', argsFile).exited;
  const fullSaveMs = Date.now() - started;
  assert.equal(first.code, 0, first.stderr);

  let current = { title: 'big a', content: bodyOf('a', 8) };
  const outcome = { landed: 0, kept: 0, finished: 0 };
  const faults = [];
  const sizes = [];
  for (let trial = 1; trial <= count; trial++) {
    const letter = String.fromCharCode('b'.charCodeAt(0) + (trial % 24));
    const megabytes = 1 + Math.floor(Math.random() * 8);
    const next = { title: `big ${letter} ${trial}`, content: bodyOf(letter, megabytes) };
    sizes.push(megabytes);
    writeFileSync(argsFile, JSON.stringify({ id: big.id, ...next }));
    const run = invokeInBackground(dataDir, 'save_note', argsFile);
    await sleep(Math.floor(Math.random() * fullSaveMs * 1.2));
    run.child.kill('SIGKILL');
    const { code, signal, stderr } = await run.exited;
    if (signal !== 'SIGKILL') outcome.finished++;
    if (code !== null && code !== 0) faults.push(`trial ${trial}: the save failed without a kill: ${stderr.trim()}`);

    const check = integrity(db);
    if (check !== 'ok') faults.push(`trial ${trial}: integrity_check says ${check}`);
    const row = noteRow(db, big.id);
    if (row && row.title === next.title && row.content === next.content) {
      outcome.landed++;
      current = next;
    } else if (row && row.title === current.title && row.content === current.content) {
      outcome.kept++;
    } else {
      faults.push(`trial ${trial}: the note is neither the old nor the new version (title ${JSON.stringify(row?.title)}, ${row?.content.length} characters)`);
      if (row) current = row;
    }
    const kept = noteRow(db, keep.id);
    if (kept?.content !== '<p>never touched</p>') faults.push(`trial ${trial}: the other note changed`);
    const reopened = invoke(dataDir, 'list_notes');
    if (reopened.status !== 0) faults.push(`trial ${trial}: the store does not open again: ${reopened.error}`);
  }
  figure(
    `kill -9 around large saves (1-8 MB, one full 8 MB save ${fullSaveMs} ms): ${count} trials, ` +
      `new version whole ${outcome.landed}, old version whole ${outcome.kept}, torn ${faults.filter((f) => f.includes('neither')).length}, ` +
      `saves that finished before the kill ${outcome.finished}, MB per save min/median/max ${spread(sizes)}, faults ${faults.length}`,
  );
  assert.deepEqual(faults, [], faults.join('\n'));
});

/** Mounts a tmpfs of `size` on a new folder; answers { dir, unmount } or { skip: why }. */
function smallDisk(parent, size) {
  const dir = path.join(parent, 'disk');
  mkdirSync(dir);
  const mounted = runSync('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0700`, 'tmpfs', dir]);
  if (mounted.status !== 0) {
    return { skip: `cannot mount a tmpfs here (${(mounted.stderr || mounted.stdout).trim() || `exit ${mounted.status}`})` };
  }
  return { dir, unmount: () => runSync('umount', ['-l', dir]) };
}

/** Writes a file until the disk has no room left; answers its path. */
function fillDisk(dir) {
  const filler = path.join(dir, 'filler');
  try {
    execFileSync('dd', ['if=/dev/zero', `of=${filler}`, 'bs=4096'], { stdio: 'ignore' });
  } catch {
    // dd ends with "No space left on device": the point of it.
  }
  return filler;
}

const DISK_FULL = /full|space|空间|磁盘/i;

test('a full disk fails saves with a clear message and loses nothing stored', async (t) => {
  const work = scratch();
  const disk = smallDisk(work.dir, '4m');
  t.after(() => {
    disk.unmount?.();
    work.remove();
  });
  if (disk.skip) {
    figure(`disk full: skipped, ${disk.skip}`);
    t.skip(disk.skip);
    return;
  }
  const dataDir = path.join(disk.dir, 'data');
  const db = path.join(dataDir, 'quillmere.db');
  const faults = [];
  const messages = new Set();

  const note = invokeOk(dataDir, 'create_note');
  const stored = { id: note.id, title: 'stored before', content: '<p>must survive a full disk</p>' };
  invokeOk(dataDir, 'save_note', stored);
  const picture = invokeOk(dataDir, 'save_pasted_image', { bytes: [...Buffer.from('picture bytes stay')], extension: 'png' });
  const pictureFile = path.join(dataDir, 'images', picture);
  const pictureBytes = readFileSync(pictureFile);
  const other = invokeOk(dataDir, 'create_note');

  /** A save that must fail: a clear message, and what is stored stays. */
  const mustFail = (what, command, args) => {
    const answer = invoke(dataDir, command, args);
    if (answer.status === 0) {
      faults.push(`${what}: succeeded on a full disk`);
      return;
    }
    if (answer.status !== 1 || !DISK_FULL.test(answer.error)) faults.push(`${what}: unclear failure (exit ${answer.status}): ${answer.error}`);
    messages.add(answer.error.split('\n')[0]);
  };
  const storedIntact = (when) => {
    const check = integrity(db);
    if (check !== 'ok') faults.push(`${when}: integrity_check says ${check}`);
    const row = sqlite(db, `SELECT title, content FROM notes WHERE id = ${stored.id}`, { json: true })[0];
    if (row?.title !== stored.title || row?.content !== stored.content) faults.push(`${when}: the stored note changed`);
    if (!readFileSync(pictureFile).equals(pictureBytes)) faults.push(`${when}: the stored picture changed`);
    const listed = invoke(dataDir, 'list_notes');
    if (listed.status !== 0) faults.push(`${when}: list_notes fails: ${listed.error}`);
  };

  // Larger than the whole disk.
  mustFail('a 6 MB note', 'save_note', { id: other.id, title: 'too big', content: `<p>${'x'.repeat(6 * 1024 * 1024)}</p>` });
  storedIntact('after a note larger than the disk');
  mustFail('a 6 MB picture', 'save_pasted_image', { bytes: new Array(6 * 1024 * 1024).fill(7), extension: 'png' });
  storedIntact('after a picture larger than the disk');

  // No room at all. The command-line harness opens the store anew for each
  // command, which may itself fail here; any answer is fine as long as it is a
  // message, or a success that really stored the save.
  const filler = fillDisk(disk.dir);
  const small = { id: other.id, title: 'small', content: `<p>${'y'.repeat(64 * 1024)}</p>` };
  const smallAnswer = invoke(dataDir, 'save_note', small);
  const pictureAnswer = invoke(dataDir, 'save_pasted_image', { bytes: new Array(64 * 1024).fill(9), extension: 'png' });
  for (const [what, answer] of [['a small note', smallAnswer], ['a picture', pictureAnswer]]) {
    if (answer.status === 0) continue;
    if (answer.status !== 1 || answer.error === '') faults.push(`${what} on a full disk: no message (exit ${answer.status})`);
    messages.add(answer.error.split('\n')[0]);
  }

  // Room again: nothing was lost on the way, a success was a success, and
  // saving works again.
  rmSync(filler);
  storedIntact('once there is room again');
  const smallRow = sqlite(db, `SELECT title, content FROM notes WHERE id = ${other.id}`, { json: true })[0];
  if (smallAnswer.status === 0 && (smallRow?.title !== small.title || smallRow?.content !== small.content)) {
    faults.push('a small note on a full disk was reported saved but is not stored');
  }
  if (pictureAnswer.status === 0) {
    const saved = readFileSync(path.join(dataDir, 'images', pictureAnswer.value));
    if (saved.length !== 64 * 1024) faults.push(`a picture on a full disk was reported saved but has ${saved.length} bytes`);
  }
  const after = invoke(dataDir, 'save_note', { id: other.id, title: 'after', content: '<p>room again</p>' });
  if (after.status !== 0) faults.push(`saving once there is room again fails: ${after.error}`);
  storedIntact('after saving again');
  const leftovers = readdirSync(path.join(dataDir, 'images')).filter((name) => name !== picture && name !== pictureAnswer.value);

  figure(
    `disk full (4 MB tmpfs): refused saves gave ${[...messages].map((m) => JSON.stringify(m)).join(', ') || 'no message'}; ` +
      `small saves with no room at all: note ${smallAnswer.status === 0 ? 'saved' : 'refused'}, picture ${pictureAnswer.status === 0 ? 'saved' : 'refused'}; ` +
      `picture files left by failed saves ${leftovers.length}; faults ${faults.length}`,
  );
  assert.deepEqual(faults, [], faults.join('\n'));
});
