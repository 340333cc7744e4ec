// One program per data folder on the real program: a later launch shows the
// running program's window and ends with 0, `--toggle` toggles it, and without
// a session bus the folder's lock still keeps a second program out.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import test from 'node:test';

import {
  binary,
  freshHome,
  runSync,
  sleep,
  startProgram,
  startSessionBus,
  startWindowManager,
  visibleWindows,
  waitFor,
  waitForMainWindow,
  withScreenshotOnFailure,
} from './harness.mjs';

const mainVisible = (id) => visibleWindows('Quillmere').includes(id);

/** Pids of the quillmere processes whose HOME is `home`. */
function programsOf(home) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, 'utf8').trim() !== 'quillmere') continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`HOME=${home}`)) pids.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}


/** Runs the program to its end with `args`; answers { status, stdout, stderr, ms }. */
function launch(env, args = []) {
  const start = Date.now();
  const result = runSync(binary, args, { env, timeout: 20000 });
  return { ...result, ms: Date.now() - start };
}

test('--help lists the options and starts nothing', () => {
  const home = freshHome();
  try {
    const result = launch(home.env, ['--help']);
    assert.equal(result.status, 0, result.stderr);
    for (const option of ['--toggle', '--help', '--version']) assert.match(result.stdout, new RegExp(option));
    const wrong = launch(home.env, ['--frobnicate']);
    assert.equal(wrong.status, 2);
    assert.match(wrong.stderr, /unknown option: --frobnicate/);
    assert.deepEqual(programsOf(home.home), []);
  } finally {
    home.remove();
  }
});

test('a later launch shows the running window and ends with 0; --toggle toggles it', async (t) => {
  const bus = startSessionBus();
  const wm = await startWindowManager();
  const home = freshHome();
  const env = { ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address };
  // Started with --toggle while none runs: that starts the program.
  const program = startProgram(env, ['--toggle']);
  t.after(async () => {
    await program.stop();
    await wm.stop();
    bus.stop();
    home.remove();
  });

  await withScreenshotOnFailure(t, async () => {
    const id = await waitForMainWindow(program);

    const hide = launch(env, ['--toggle']);
    assert.equal(hide.status, 0, hide.stderr);
    await waitFor(() => !mainVisible(id), { message: '--toggle to hide the window' });

    const again = launch(env);
    assert.equal(again.status, 0, again.stderr);
    await waitFor(() => mainVisible(id), { message: 'a later launch to show the window' });

    // Minimised: a later launch brings it back too.
    runSync('xdotool', ['windowminimize', id]);
    await waitFor(() => !mainVisible(id), { message: 'the window to minimise' });
    assert.equal(launch(env).status, 0);
    await waitFor(() => mainVisible(id), { message: 'a later launch to un-minimise the window' });

    const show = launch(env, ['--toggle']);
    assert.equal(show.status, 0, show.stderr);
    await waitFor(() => !mainVisible(id), { message: '--toggle to hide the window again' });
    assert.equal(launch(env, ['--toggle']).status, 0);
    await waitFor(() => mainVisible(id), { message: '--toggle to show the window' });

    await sleep(300);
    assert.deepEqual(programsOf(home.home), [program.child.pid], 'one program for the data folder');
    assert.equal(visibleWindows('Quillmere').length, 1);
  });
});

test('another data folder runs a program of its own', async (t) => {
  const bus = startSessionBus();
  const first = freshHome();
  const second = freshHome();
  const a = startProgram({ ...first.env, DBUS_SESSION_BUS_ADDRESS: bus.address });
  const b = startProgram({ ...second.env, DBUS_SESSION_BUS_ADDRESS: bus.address });
  t.after(async () => {
    await a.stop();
    await b.stop();
    bus.stop();
    first.remove();
    second.remove();
  });
  await withScreenshotOnFailure(t, async () => {
    await waitFor(() => visibleWindows('Quillmere').length === 2 || !a.alive() || !b.alive(), {
      message: 'two main windows',
    });
    assert.ok(a.alive() && b.alive(), `${a.output.stderr}\n${b.output.stderr}`);
  });
});

test('without a session bus a second program for the same folder is refused', async (t) => {
  const home = freshHome();
  const env = { ...home.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/quillmere-test-bus' };
  const program = startProgram(env);
  t.after(async () => {
    await program.stop();
    home.remove();
  });
  await withScreenshotOnFailure(t, async () => {
    await waitForMainWindow(program);
    const second = launch(env);
    assert.equal(second.status, 1);
    assert.match(second.stderr, /already running/);
    assert.deepEqual(programsOf(home.home), [program.child.pid]);
  });
});
