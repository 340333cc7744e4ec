// The title bar's shortcut hint and the empty note's sentence about closing, on
// the real program: they name the shortcut the program grabs, and they say how
// the window comes back on this desktop, changing when a tray comes or goes.
import assert from 'node:assert/strict';
import test from 'node:test';

import {
  binary,
  freshHome,
  openSession,
  runSync,
  startProgram,
  startSessionBus,
  startTray,
  visibleWindows,
  waitFor,
  withScreenshotOnFailure,
} from './harness.mjs';
import { waitForText } from './lib/page-helpers.mjs';

const EMPTY_SENTENCE = '.editor-empty p';
const FIRST = '新建一条笔记后，内容会自动保存到本地 SQLite 数据库。';

test('the title bar names the shortcut the program grabs', async (t) => {
  const { driver } = await openSession(t);
  const hint = await waitFor(() => driver.executeScript("return document.querySelector('.hotkey-hint')?.textContent"), {
    message: 'the title bar',
  });
  assert.equal(hint, '全局呼出: Ctrl + Alt + G');
  // Set by the program before the page's scripts, and not writable by them.
  assert.equal(
    await driver.executeScript("window.quillmereProgram = null; return window.quillmereProgram?.shortcutHint"),
    'Ctrl + Alt + G',
  );
});

test('without a tray the words say the shortcut brings the window back; an XEmbed tray that comes and goes changes them', async (t) => {
  const { driver, session } = await openSession(t);
  let tray;
  t.after(async () => tray?.stop());

  await waitForText(driver, '.hotkey-hint', '全局呼出: Ctrl + Alt + G');
  await waitForText(driver, EMPTY_SENTENCE, `${FIRST}关闭窗口只会隐藏窗口，按 Ctrl + Alt + G 可重新呼出。`);

  tray = await startTray();
  await waitForText(driver, EMPTY_SENTENCE, `${FIRST}关闭窗口只会隐藏到托盘。`);
  await waitFor(() => session.said().includes('tray: a tray host shows the icon now (XEmbed)'), {
    message: 'the tray host noticed on standard error',
  });

  await tray.stop();
  tray = undefined;
  await waitForText(driver, EMPTY_SENTENCE, `${FIRST}关闭窗口只会隐藏窗口，按 Ctrl + Alt + G 可重新呼出。`);
  await waitFor(() => session.said().includes('tray: the tray host went away (XEmbed)'), {
    message: 'the lost tray noticed on standard error',
  });
  assert.equal(await driver.executeScript("return document.querySelector('.hotkey-hint').textContent"), '全局呼出: Ctrl + Alt + G');
});

test('with the shortcut taken, no tray and no window manager, the words say so and closing hides; --toggle brings it back', async (t) => {
  const bus = startSessionBus();
  // Another program holds Ctrl+Alt+G.
  const holderHome = freshHome();
  const holder = startProgram(holderHome.env);
  t.after(async () => {
    await holder.stop();
    holderHome.remove();
    bus.stop();
  });
  await waitFor(() => visibleWindows('Quillmere').length === 1, { message: 'the first program’s window' });
  const before = new Set(visibleWindows('Quillmere'));

  const home = freshHome();
  home.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const { driver } = await openSession(t, { home });
  await withScreenshotOnFailure(t, async () => {
    await waitForText(driver, '.hotkey-hint', '全局快捷键 Ctrl + Alt + G 不可用');
    await waitForText(
      driver,
      EMPTY_SENTENCE,
      `${FIRST}关闭窗口只会隐藏窗口，再次启动 Quillmere 或运行 quillmere --toggle 可重新打开。`,
    );
    const id = await waitFor(() => visibleWindows('Quillmere').find((w) => !before.has(w)), {
      message: 'the second program’s window',
    });

    // Nothing could minimise it here: × hides it rather than doing nothing. (The
    // click comes from the page itself: the driver's own click waits on a window
    // that then hides, and never answers.)
    await driver.executeScript(
      "setTimeout(() => document.querySelector('button[aria-label=\"隐藏\"]').click(), 0);",
    );
    await waitFor(() => !visibleWindows('Quillmere').includes(id), { message: '× to hide the window' });
    const toggled = runSync(binary, ['--toggle'], { env: home.env, timeout: 20000 });
    assert.equal(toggled.status, 0, toggled.stderr);
    await waitFor(() => visibleWindows('Quillmere').includes(id), { message: '--toggle to show the window' });
  });
});
