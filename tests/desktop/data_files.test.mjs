// The program's own files in the data folder, on the real program: a named pipe
// or a link where "window-state.json" belongs never holds the start up or gets
// written through, and a link in the place of the lock file is named for what
// it is.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { lstatSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  binary,
  freshHome,
  runSync,
  startProgram,
  waitFor,
  waitForMainWindow,
  withScreenshotOnFailure,
} from './harness.mjs';

test('a named pipe as window-state.json: the program starts, says why, and ends on SIGTERM', async (t) => {
  const home = freshHome();
  mkdirSync(home.dataDir, { recursive: true });
  const state = path.join(home.dataDir, 'window-state.json');
  execFileSync('mkfifo', [state]);
  const program = startProgram(home.env);
  t.after(async () => {
    await program.stop();
    home.remove();
  });
  await withScreenshotOnFailure(t, async () => {
    await waitForMainWindow(program);
    await waitFor(() => program.output.stderr.includes(`cannot read ${state}: it is a named pipe`), {
      message: `the line about the pipe; the program wrote: ${program.output.stderr}`,
      timeout: 10000,
    });
    assert.ok(lstatSync(state).isFIFO(), 'the pipe is left where it was');

    program.child.kill('SIGTERM');
    const ended = await waitFor(() => (program.alive() ? null : program.exited), {
      message: 'the program to end on SIGTERM',
      timeout: 15000,
    });
    assert.deepEqual(await ended, { code: 0, signal: null });
  });
});

test('a link as window-state.json is neither read nor written through', async (t) => {
  const home = freshHome();
  mkdirSync(home.dataDir, { recursive: true });
  const outside = path.join(home.home, 'outside.json');
  const geometry = '{"x": 5.0, "y": 5.0, "width": 700.0, "height": 650.0, "maximized": false}';
  writeFileSync(outside, geometry);
  const state = path.join(home.dataDir, 'window-state.json');
  symlinkSync(outside, state);
  const program = startProgram(home.env);
  t.after(async () => {
    await program.stop();
    home.remove();
  });
  await withScreenshotOnFailure(t, async () => {
    const id = await waitForMainWindow(program);
    // A move saves the geometry: the save is refused, once, on standard error.
    runSync('xdotool', ['windowmove', id, '200', '150']);
    await waitFor(() => program.output.stderr.includes(`cannot write ${state}: it is a symbolic link`), {
      message: `the line about the refused save; the program wrote: ${program.output.stderr}`,
      timeout: 10000,
    });
    assert.match(program.output.stderr, new RegExp(`cannot read ${state.replace(/[.]/g, '\\.')}: it is a symbolic link`));
    assert.equal(readFileSync(outside, 'utf8'), geometry);
    assert.ok(lstatSync(state).isSymbolicLink());
  });
});

test('a link as quillmere.lock ends the start with words that say so', () => {
  const home = freshHome();
  try {
    mkdirSync(home.dataDir, { recursive: true });
    const outside = path.join(home.home, 'outside.lock');
    writeFileSync(outside, 'not ours');
    symlinkSync(outside, path.join(home.dataDir, 'quillmere.lock'));
    const result = runSync(binary, [], { env: home.env, timeout: 20000 });
    assert.equal(result.status, 1, result.stderr);
    assert.match(result.stderr, /quillmere\.lock 是一个链接/);
    assert.equal(readFileSync(outside, 'utf8'), 'not ours');
  } finally {
    home.remove();
  }
});
