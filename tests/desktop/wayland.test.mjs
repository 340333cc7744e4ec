// A smoke test on a Wayland session: weston's headless backend with XWayland,
// the program through XWayland (GTK 3 places windows only on X11). It starts,
// shows its window, and a later `quillmere --toggle` hides and shows it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  binary,
  freshHome,
  root,
  runSync,
  startProgram,
  startSession,
  startSessionBus,
  waitFor,
  withScreenshotOnFailure,
} from './harness.mjs';
import { waitForText } from './lib/page-helpers.mjs';

const tool = path.join(root, 'tests', 'desktop', 'lib', 'sni_host.py');

/** weston, headless, with XWayland; answers { display, stop }. */
async function startWeston(home) {
  const log = path.join(home.home, 'weston.log');
  const weston = spawn(
    'weston',
    ['--backend=headless-backend.so', '--xwayland', '--socket=wayland-quillmere', '--idle-time=0', `--log=${log}`],
    { env: { ...process.env, XDG_RUNTIME_DIR: home.env.XDG_RUNTIME_DIR }, stdio: 'ignore' },
  );
  const display = await waitFor(
    () => {
      if (weston.exitCode !== null) throw new Error(`weston ended: ${existsSync(log) ? readFileSync(log, 'utf8') : ''}`);
      const found = existsSync(log) && readFileSync(log, 'utf8').match(/xserver listening on display (:\d+)/);
      return found ? found[1] : null;
    },
    { message: 'weston and its X server', timeout: 20000 },
  );
  return {
    display,
    async stop() {
      weston.kill('SIGTERM');
      await new Promise((resolve) => (weston.exitCode !== null ? resolve() : weston.on('exit', resolve)));
    },
  };
}

/**
 * Runs the program on a fresh Wayland session (through WebKitWebDriver when
 * `driver`, to read its page); answers what the test needs.
 */
async function waylandSession(t, { portal = false, driver = false } = {}) {
  const home = freshHome();
  const bus = startSessionBus();
  const weston = await startWeston(home);
  const env = {
    ...home.env,
    DISPLAY: weston.display,
    WAYLAND_DISPLAY: 'wayland-quillmere',
    XDG_SESSION_TYPE: 'wayland',
    DBUS_SESSION_BUS_ADDRESS: bus.address,
  };
  // XAUTHORITY belongs to the Xvfb display, not to XWayland.
  delete env.XAUTHORITY;
  let portalProcess;
  const portalLog = path.join(home.home, 'portal.txt');
  if (portal) {
    portalProcess = spawn('/usr/bin/python3', [tool, 'portal', portalLog], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    await waitFor(
      () =>
        runSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
          '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.portal.Desktop'], {
          env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
        }).stdout.includes('true'),
      { message: 'the portal to own its name', timeout: 10000 },
    );
  }
  const session = driver ? await startSession(env) : null;
  const program = driver ? null : startProgram(env);
  t.after(async () => {
    await session?.stop();
    await program?.stop();
    portalProcess?.kill('SIGTERM');
    await weston.stop();
    bus.stop();
    home.remove();
  });
  const windows = () =>
    runSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmere$'], { env }).stdout.split('\n').filter(Boolean);
  const [id] = await waitFor(
    () => {
      if (program && !program.alive()) throw new Error(`the program ended: ${program.output.stderr}`);
      const found = windows();
      return found.length ? found : null;
    },
    { message: 'the main window on XWayland', timeout: 60000 },
  );
  return {
    env,
    program,
    driver: session?.driver,
    id,
    windows,
    portalLog,
    pressShortcut: () => portalProcess.kill('SIGUSR1'),
  };
}

test('with a GlobalShortcuts portal the shortcut is bound as Ctrl+Alt+G and toggles the window', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const { program, id, windows, portalLog, pressShortcut } = await waylandSession(t, { portal: true });
    await waitFor(() => existsSync(portalLog) && readFileSync(portalLog, 'utf8').includes('bound toggle CTRL+ALT+g'), {
      message: 'the portal to bind the shortcut',
    });
    pressShortcut();
    await waitFor(() => !windows().includes(id), { message: 'the portal shortcut to hide the window' });
    pressShortcut();
    await waitFor(() => windows().includes(id), { message: 'the portal shortcut to show the window' });
    assert.doesNotMatch(program.output.stderr, /global shortcut on Wayland/);
  });
});

test('on a headless Wayland session the program starts, shows its window and answers --toggle', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const { env, program, id, windows } = await waylandSession(t);
    // No GlobalShortcuts portal on this bus: the program says so and starts all the same.
    await waitFor(() => /global shortcut on Wayland: .*portal/.test(program.output.stderr), {
      message: 'the missing portal on stderr',
    });

    const hide = runSync(binary, ['--toggle'], { env, timeout: 20000 });
    assert.equal(hide.status, 0, hide.stderr);
    await waitFor(() => !windows().includes(id), { message: '--toggle to hide the window' });
    const show = runSync(binary, ['--toggle'], { env, timeout: 20000 });
    assert.equal(show.status, 0, show.stderr);
    await waitFor(() => windows().includes(id), { message: '--toggle to show the window' });
    assert.ok(program.alive());
  });
});

test('without the portal the title bar names `quillmere --toggle` for the desktop’s own shortcut settings', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const { driver } = await waylandSession(t, { driver: true });
    await waitForText(driver, '.hotkey-hint', '全局呼出: 在系统快捷键设置中绑定 quillmere --toggle');
  });
});
