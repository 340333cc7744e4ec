// The tray as a StatusNotifierItem on the real program: a watcher on a private
// session bus takes the item, the host's primary click toggles the window, the
// exported menu's entries act, and the XEmbed icon is used only without a
// watcher. A watcher that comes and goes is noticed (standard error, the
// page's words); the first hiding without a tray posts one notification. With
// neither a tray host nor a working shortcut, closing minimises.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  freshHome,
  openSession,
  root,
  runSync,
  startProgram,
  startSessionBus,
  startWindowManager,
  visibleWindows,
  waitFor,
  waitForMainWindow,
  withScreenshotOnFailure,
} from './harness.mjs';
import { waitForText } from './lib/page-helpers.mjs';

const tool = path.join(root, 'tests', 'desktop', 'lib', 'sni_host.py');
const mainVisible = (id) => visibleWindows('Quillmere').includes(id);

/** A StatusNotifierWatcher on the bus; answers { registered(), stop }. */
async function startWatcher(bus, home) {
  const log = path.join(home.home, 'sni-registrations.txt');
  const watcher = spawn('/usr/bin/python3', [tool, 'watch', log], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const owned = () =>
    runSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.kde.StatusNotifierWatcher'], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    }).stdout.includes('true');
  await waitFor(owned, { message: 'the watcher to own its name', timeout: 10000 });
  return {
    registered: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    stop: () => watcher.kill('SIGTERM'),
  };
}

function host(bus, ...args) {
  const result = runSync('/usr/bin/python3', [tool, ...args], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  assert.equal(result.status, 0, `${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}


test('a StatusNotifierWatcher takes the item; Activate toggles the window and the menu entries act', async (t) => {
  const bus = startSessionBus();
  const wm = await startWindowManager();
  const home = freshHome();
  const watcher = await startWatcher(bus, home);
  const program = startProgram({ ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address });
  t.after(async () => {
    await program.stop();
    watcher.stop();
    await wm.stop();
    bus.stop();
    home.remove();
  });

  await withScreenshotOnFailure(t, async () => {
    const id = await waitForMainWindow(program);
    const [service] = await waitFor(() => (watcher.registered().length ? watcher.registered() : null), {
      message: 'the item to register',
    });
    assert.match(service, /^org\.kde\.StatusNotifierItem-\d+-1$/);
    await waitFor(() => program.output.stderr.includes('tray: StatusNotifierItem'), { message: 'the tray kind on stderr' });

    const props = JSON.parse(host(bus, 'props', service));
    assert.equal(props.Title, 'Quillmere');
    assert.equal(props.ToolTip.title, 'Quillmere');
    assert.equal(props.ItemIsMenu, false);
    assert.equal(props.Status, 'Active');
    assert.deepEqual(props.IconPixmap.map(({ width, height, bytes }) => [width, height, bytes]), [[128, 128, 65536]]);

    host(bus, 'activate', service);
    await waitFor(() => !mainVisible(id), { message: 'Activate to hide the window' });
    host(bus, 'activate', service);
    await waitFor(() => mainVisible(id), { message: 'Activate to show the window' });

    const entries = JSON.parse(host(bus, 'layout', service));
    assert.deepEqual(entries.map((e) => e.label), ['显示或隐藏', '退出 Quillmere']);

    host(bus, 'click', service, String(entries[0].id));
    await waitFor(() => !mainVisible(id), { message: 'the menu entry to hide the window' });
    host(bus, 'click', service, String(entries[0].id));
    await waitFor(() => mainVisible(id), { message: 'the menu entry to show the window' });

    const stateFile = path.join(home.dataDir, 'window-state.json');
    host(bus, 'click', service, String(entries[1].id));
    const timer = setTimeout(() => program.child.kill('SIGKILL'), 15000);
    const { code, signal } = await program.exited;
    clearTimeout(timer);
    assert.equal(signal, null, program.output.stderr);
    assert.equal(code, 0, program.output.stderr);
    assert.ok(existsSync(stateFile), 'window-state.json was written on the way out');
  });
});

/** A fake notification server on the bus; answers { posted(), stop }. */
async function startNotificationServer(bus, home) {
  const log = path.join(home.home, 'notifications.jsonl');
  const server = spawn('/usr/bin/python3', [tool, 'notifications', log], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  await waitFor(() => nameOwned(bus, 'org.freedesktop.Notifications'), { message: 'the notification server', timeout: 10000 });
  return {
    posted: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []),
    stop: () => server.kill('SIGTERM'),
  };
}

function nameOwned(bus, name) {
  return runSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', name], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
  }).stdout.includes('true');
}

test('a watcher that comes and goes is noticed: the item registers, a line on stderr, and the page’s words follow', async (t) => {
  const bus = startSessionBus();
  const home = freshHome();
  home.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const { driver, session } = await openSession(t, { home });
  let watcher;
  t.after(() => {
    watcher?.stop();
    bus.stop();
  });
  const sentence = (closing) => `新建一条笔记后，内容会自动保存到本地 SQLite 数据库。${closing}`;
  await withScreenshotOnFailure(t, async () => {
    await waitFor(() => session.said().includes('tray: no tray host'), { message: 'the missing host on stderr' });
    await waitForText(driver, '.editor-empty p', sentence('关闭窗口只会隐藏窗口，按 Ctrl + Alt + G 可重新呼出。'));

    watcher = await startWatcher(bus, home);
    await waitFor(() => watcher.registered().length > 0, { message: 'the item to register with the late watcher' });
    await waitForText(driver, '.editor-empty p', sentence('关闭窗口只会隐藏到托盘。'));
    await waitFor(() => session.said().includes('tray: a tray host shows the icon now (StatusNotifierItem)'), {
      message: 'the new host on stderr',
    });

    watcher.stop();
    watcher = undefined;
    await waitForText(driver, '.editor-empty p', sentence('关闭窗口只会隐藏窗口，按 Ctrl + Alt + G 可重新呼出。'));
    await waitFor(() => session.said().includes('tray: the tray host went away (StatusNotifierItem)'), {
      message: 'the lost host on stderr',
    });
    assert.equal(session.said().split('tray: the tray host went away').length, 2, 'one line for the lost host');
  });
});

test('the first hiding without a tray posts one notification; hiding while a tray shows the icon posts none', async (t) => {
  const bus = startSessionBus();
  const wm = await startWindowManager();
  const home = freshHome();
  const watcher = await startWatcher(bus, home);
  const notifications = await startNotificationServer(bus, home);
  const program = startProgram({ ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address });
  t.after(async () => {
    await program.stop();
    notifications.stop();
    watcher.stop();
    await wm.stop();
    bus.stop();
    home.remove();
  });

  await withScreenshotOnFailure(t, async () => {
    const id = await waitForMainWindow(program);
    const [service] = await waitFor(() => (watcher.registered().length ? watcher.registered() : null), {
      message: 'the item to register',
    });
    // With the tray: closing hides to it, and no notification is needed.
    runSync('wmctrl', ['-i', '-c', id]);
    await waitFor(() => !mainVisible(id), { message: 'closing to hide the window' });
    host(bus, 'activate', service);
    await waitFor(() => mainVisible(id), { message: 'the tray to bring it back' });

    // The tray goes; the shortcut is the way back now.
    watcher.stop();
    await waitFor(() => program.output.stderr.includes('tray: the tray host went away'), { message: 'the lost tray' });
    runSync('wmctrl', ['-i', '-c', id]);
    await waitFor(() => !mainVisible(id), { message: 'closing to hide the window without a tray' });
    const [posted] = await waitFor(() => (notifications.posted().length ? notifications.posted() : null), {
      message: 'the notification',
    });
    assert.deepEqual(posted, { app: 'Quillmere', summary: 'Quillmere 仍在运行', body: '按 Ctrl + Alt + G 可重新打开窗口。' });

    // Once per run: the next hiding posts nothing more.
    runSync('xdotool', ['key', 'ctrl+alt+g']);
    await waitFor(() => mainVisible(id), { message: 'the shortcut to show the window' });
    runSync('xdotool', ['key', 'ctrl+alt+g']);
    await waitFor(() => !mainVisible(id), { message: 'the shortcut to hide the window' });
    runSync('xdotool', ['key', 'ctrl+alt+g']);
    await waitFor(() => mainVisible(id), { message: 'the shortcut to show the window again' });
    assert.equal(notifications.posted().length, 1, JSON.stringify(notifications.posted()));
  });
});

test('with no tray host and the shortcut taken, closing the window minimises it', async (t) => {
  const bus = startSessionBus();
  const wm = await startWindowManager();
  const holderHome = freshHome();
  const home = freshHome();
  // Another program holds Ctrl+Alt+G, so this one has no working shortcut.
  const holder = startProgram(holderHome.env);
  let program;
  t.after(async () => {
    await program?.stop();
    await holder.stop();
    await wm.stop();
    bus.stop();
    holderHome.remove();
    home.remove();
  });

  await withScreenshotOnFailure(t, async () => {
    await waitForMainWindow(holder);
    program = startProgram({ ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address });
    await waitFor(() => visibleWindows('Quillmere').length === 2 || !program.alive(), { message: 'the second window' });
    await waitFor(() => program.output.stderr.includes('no tray host and no working global shortcut'), {
      message: 'the reason on stderr',
    });
    const id = runSync('xdotool', ['search', '--all', '--pid', String(program.child.pid), '--onlyvisible', '--name', '^Quillmere$'])
      .stdout.split('\n')
      .filter(Boolean)
      .find((w) => visibleWindows('Quillmere').includes(w));
    assert.ok(id, 'the program’s main window');

    runSync('wmctrl', ['-i', '-c', id]);
    await waitFor(() => runSync('xprop', ['-id', id, '_NET_WM_STATE']).stdout.includes('_NET_WM_STATE_HIDDEN'), {
      message: 'closing to minimise the window',
    });
    assert.match(runSync('xprop', ['-id', id, 'WM_STATE']).stdout, /Iconic/);
    assert.ok(program.alive());
  });
});
