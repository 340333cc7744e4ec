// What a person does on the main window's page, as steps for the desktop
// tests: clicking and typing through WebDriver, reading the database back with
// sqlite3, answering the native confirmation dialog, pasting from the X
// clipboard, and using the tray icon's menu.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  artifacts,
  binary,
  root,
  runSync,
  sleep,
  startSession,
  trayIconGeometry,
  visibleWindows,
  waitFor,
  waitForPage,
  withScreenshotOnFailure,
} from '../harness.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By, Key } = require('selenium-webdriver');

export { By, Key };

const invokeBinary = path.join(root, 'build', 'quillmere-invoke');

/** Runs one of the program's commands on the home's store; answers its JSON answer. */
export function invoke(home, command, args = {}) {
  const result = runSync(invokeBinary, ['--data-dir', home.dataDir, command, '-'], {
    env: home.env,
    input: JSON.stringify(args),
  });
  if (result.status !== 0) throw new Error(`${command}: ${result.stderr}`);
  return JSON.parse(result.stdout);
}

/** The page's own texts that the tests look for. */
export const TEXT = {
  newNote: '新建',
  saved: '已保存',
  waiting: '等待保存',
  sortUpdated: '排序: 更新时间',
  sortCreated: '排序: 创建时间',
  deleteQuestion: (title) => `确定删除“${title}”吗？此操作不可撤销。`,
  quit: '退出 Quillmere',
};

// ---------------------------------------------------------------------------
// The page

/** Waits until the main page has rendered and its first fetch of the list has ended. */
export async function waitForMainPage(driver) {
  await waitForPage(driver);
  await waitFor(
    async () =>
      driver.executeScript(
        "const s = document.querySelector('aside.sidebar'); return !!s && s.getAttribute('aria-busy') === 'false';",
      ),
    { message: 'the note list to load' },
  );
}

/** The one element for `css`, once it exists. */
export async function element(driver, css, message = css) {
  return waitFor(async () => {
    const found = await driver.findElements(By.css(css));
    return found[0] ?? null;
  }, { message });
}

/** Clicks the element for `css` the way a pointer would. */
export async function click(driver, css) {
  const target = await element(driver, css);
  await target.click();
  return target;
}

/** Runs `script` in the page until it answers something truthy; answers that value. */
export async function waitInPage(driver, script, message, ...args) {
  return waitFor(async () => driver.executeScript(script, ...args), { message });
}

/** The list as shown: one { title, label, active, summary } per card, top to bottom. */
export async function cards(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('.note-list .note-card')].map((card) => ({
      title: card.querySelector('.note-card-heading').textContent,
      summary: card.querySelector('.note-card-summary')?.textContent ?? '',
      label: card.querySelector('.note-sequence-badge').textContent,
      active: card.classList.contains('active'),
    }));`);
}

/** Waits until the card titles, top to bottom, are `titles`. */
export async function waitForCardTitles(driver, titles) {
  let last;
  try {
    return await waitFor(async () => {
      last = (await cards(driver)).map((card) => card.title);
      return JSON.stringify(last) === JSON.stringify(titles) ? last : null;
    }, { message: `the cards ${JSON.stringify(titles)}` });
  } catch (error) {
    throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`);
  }
}

/** Text of the first element for `css`, or null. */
export async function textOf(driver, css) {
  return driver.executeScript('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);
}

/** Waits until the element for `css` reads `text`. */
export async function waitForText(driver, css, text) {
  let last;
  try {
    return await waitFor(async () => {
      last = await textOf(driver, css);
      return last === text;
    }, { message: `${css} to read ${JSON.stringify(text)}` });
  } catch (error) {
    throw new Error(`${error.message}; it reads ${JSON.stringify(last)}`);
  }
}

/** The open note as the editor pane shows it: the title field's value and the editor's blocks' text, one line each. */
export async function openNote(driver) {
  return driver.executeScript(`
    const title = document.querySelector('.title-input');
    if (!title) return null;
    const blocks = [...(document.querySelector('.ProseMirror')?.children ?? [])];
    return { title: title.value, body: blocks.map((block) => block.textContent).join('\\n') };`);
}

/** Presses "新建" and waits until the new, empty note is open. */
export async function createNote(driver) {
  const before = (await cards(driver)).length;
  await click(driver, 'button.new-note-button');
  await waitFor(async () => (await cards(driver)).length === before + 1, { message: 'a new card' });
  await waitInPage(
    driver,
    "const t = document.querySelector('.title-input'); return !!t && t.value === '' && !!document.querySelector('.ProseMirror');",
    'the new note to open',
  );
}

/** Types `text` into the title field, after a click into it. */
export async function typeTitle(driver, text) {
  const field = await click(driver, 'input.title-input');
  await field.sendKeys(text);
}

/** Types `text` at the end of the editor's content, after a click into it. */
export async function typeBody(driver, text) {
  const body = await click(driver, '.ProseMirror');
  await body.sendKeys(Key.END, text);
}

/** Waits for the save-status pill to read `text`. */
export async function waitForPill(driver, text) {
  return waitForText(driver, '.save-pill', text);
}

/** The element for `css` inside the card whose title is `title` (the card itself when `css` is empty). */
async function inCard(driver, title, css, message) {
  return waitFor(async () => {
    const index = await driver.executeScript(
      `return [...document.querySelectorAll('.note-list .note-card')]
         .findIndex((card) => card.querySelector('.note-card-heading').textContent === arguments[0]);`,
      title,
    );
    if (index < 0) return null;
    const card = (await driver.findElements(By.css('.note-list .note-card')))[index];
    return css ? card.findElement(By.css(css)) : card;
  }, { message });
}

/** Clicks the card whose title is `title`. */
export async function clickCard(driver, title) {
  const card = await inCard(driver, title, '', `the card "${title}"`);
  await card.click();
  return card;
}

/** Clicks the delete button of the card whose title is `title`. */
export async function clickCardDelete(driver, title) {
  const button = await inCard(driver, title, 'button.note-card-delete', `the delete button of "${title}"`);
  await button.click();
}

/** Opens the settings panel, presses the choice `label` ("浅色", "深色", "小" ...) and closes the panel with Escape. */
export async function chooseSetting(driver, label) {
  await click(driver, 'button.gear-button');
  const choice = await waitFor(async () => {
    for (const button of await driver.findElements(By.css('.settings-popover .settings-choice'))) {
      if ((await button.getText()) === label) return button;
    }
    return null;
  }, { message: `the settings choice "${label}"` });
  await choice.click();
  await waitFor(async () => (await choice.getAttribute('class')).includes('active'), { message: `"${label}" to be chosen` });
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitInPage(driver, "return !document.querySelector('.settings-popover');", 'the settings panel to close');
}

/**
 * Saves the main window as test-artifacts/NAME.png: the viewport screenshot
 * (element screenshots come back black), cropped to the page's `shell`. It is
 * taken once the page has painted twice more and its short transitions have
 * run, so that it shows what the page now holds rather than the frame before.
 */
export async function saveWindowPicture(driver, name) {
  mkdirSync(artifacts, { recursive: true });
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`);
  const rect = await driver.executeScript(`
    const r = document.querySelector('.shell').getBoundingClientRect();
    const scale = window.devicePixelRatio || 1;
    return { x: Math.round(r.left * scale), y: Math.round(r.top * scale),
             width: Math.round(r.width * scale), height: Math.round(r.height * scale) };`);
  const whole = path.join(artifacts, `${name}-viewport.png`);
  const file = path.join(artifacts, `${name}.png`);
  writeFileSync(whole, await driver.takeScreenshot(), 'base64');
  const crop = runSync('convert', [whole, '-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, '+repage', file]);
  if (crop.status !== 0) throw new Error(`convert failed: ${crop.stderr}`);
  runSync('rm', ['-f', whole]);
  return file;
}

// ---------------------------------------------------------------------------
// Sessions and whole steps

/** Starts the program on `home` and waits for its main page; the caller stops it. */
export async function launch(home) {
  const session = await startSession(home.env);
  try {
    await waitForMainPage(session.driver);
  } catch (error) {
    await session.stop();
    throw error;
  }
  return session;
}

/**
 * Runs `body(driver)` on one start of the program on `home`, keeping a
 * screenshot when it fails; the program is ended afterwards either way.
 */
export async function inRun(t, home, body) {
  const session = await launch(home);
  try {
    await withScreenshotOnFailure(t, () => body(session.driver));
  } finally {
    await session.stop();
  }
}

/** Waits until the stored notes, oldest first, satisfy `check`; answers them. */
export async function waitForStored(home, check, message) {
  let last;
  try {
    return await waitFor(() => {
      last = storedNotes(home);
      return check(last) ? last : null;
    }, { message, timeout: 10000 });
  } catch (error) {
    throw new Error(`${error.message}; stored ${JSON.stringify(last)}`);
  }
}

/** Writes a new note: title and body typed, then waits until the page says it is saved. */
export async function writeNote(driver, title, body) {
  await createNote(driver);
  await typeTitle(driver, title);
  if (body) await typeBody(driver, body);
  await waitForPill(driver, TEXT.waiting);
  await waitForPill(driver, TEXT.saved);
}

/** Replaces the search field's text with `text`, typed key by key. */
export async function search(driver, text) {
  const field = await element(driver, '.search-field input');
  const current = await field.getAttribute('value');
  await field.click();
  await field.sendKeys(Key.END, ...Array(current.length).fill(Key.BACK_SPACE), text);
}

// ---------------------------------------------------------------------------
// The database

/** Rows of `sql` run on the program's "quillmere.db" with the sqlite3 command. */
export function queryDb(home, sql) {
  const db = path.join(home.dataDir, 'quillmere.db');
  const result = runSync('sqlite3', ['-json', db, sql]);
  if (result.status !== 0) throw new Error(`sqlite3: ${result.stderr}`);
  return result.stdout.trim() ? JSON.parse(result.stdout) : [];
}

/** All notes in the database, oldest id first. */
export function storedNotes(home) {
  return queryDb(home, 'SELECT id, title, content, created_at, updated_at FROM notes ORDER BY id');
}

// ---------------------------------------------------------------------------
// Native dialogs and keys (a window manager gives the dialog the keyboard)

/**
 * Keeps, in the page, the message of every confirmation the page asks the
 * shell for (the question the native dialog shows); read them back with
 * confirmQuestions().
 */
export async function recordConfirmQuestions(driver) {
  await driver.executeScript(`
    window.__confirmQuestions = [];
    const handler = window.webkit.messageHandlers.quillmere;
    const post = handler.postMessage.bind(handler);
    // The program's own postMessage is fixed on the handler's prototype (it adds
    // the bridge key); the recorder sits on the handler itself and calls it on.
    Object.defineProperty(handler, 'postMessage', {
      configurable: true,
      value: (message) => {
        if (message && message.kind === 'shell' && message.name === 'dialog.confirm') {
          window.__confirmQuestions.push(message.args && message.args.message);
        }
        return post(message);
      },
    });`);
}

/** The confirmation questions asked since recordConfirmQuestions(). */
export async function confirmQuestions(driver) {
  return driver.executeScript('return window.__confirmQuestions');
}

/** X window ids of visible windows (not the tray icon) whose title is exactly `title`. */
const windowsNamed = visibleWindows;

/** X window id of the focused window, or null. */
export function focusedWindow() {
  const result = runSync('xdotool', ['getwindowfocus', '-f']);
  return result.status === 0 ? result.stdout.trim() : null;
}

/**
 * Waits for the confirmation dialog (a new visible window named `title` beside
 * the ones in `existing`) and answers it from the keyboard: Return takes the
 * default answer (yes), Escape declines.
 */
export async function answerDialog({ existing, yes, title = 'Quillmere' }) {
  const dialog = await waitFor(() => windowsNamed(title).find((id) => !existing.includes(id)) ?? null, {
    message: 'the confirmation dialog',
  });
  await waitFor(() => focusedWindow() === dialog, { message: 'the dialog to have the keyboard', timeout: 10000 }).catch(
    () => runSync('xdotool', ['windowactivate', '--sync', dialog]),
  );
  // The dialog takes keys once it is mapped and focused; a short settle avoids
  // the first key arriving before GTK has set up its default button.
  await sleep(300);
  runSync('xdotool', ['key', '--clearmodifiers', yes ? 'Return' : 'Escape']);
  await waitFor(() => !windowsNamed(title).includes(dialog), { message: 'the dialog to close' });
  return dialog;
}

export { windowsNamed };

/** Gives the keyboard to the visible main window (named "Quillmere"). */
export function focusMainWindow() {
  const [id] = windowsNamed('Quillmere');
  if (!id) throw new Error('no visible main window');
  runSync('xdotool', ['windowactivate', '--sync', id]);
  return id;
}

/**
 * Puts the file on the X clipboard as `type` and keeps xclip serving it until
 * stop() (xclip -quiet stays in the foreground, so it is ours to end).
 */
export async function putOnClipboard(file, type) {
  const xclip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i', file], {
    stdio: 'ignore',
    env: process.env,
  });
  await waitFor(() => runSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o']).stdout.includes(type), {
    message: `the clipboard to offer ${type}`,
    timeout: 10000,
  });
  return {
    async stop() {
      if (xclip.exitCode !== null || xclip.signalCode !== null) return;
      xclip.kill('SIGTERM');
      await new Promise((resolve) => xclip.on('exit', resolve));
    },
  };
}

// ---------------------------------------------------------------------------
// The tray

/** Opens the tray icon's menu (right click) and chooses its entry number `index` (1-based) with the keyboard. */
export async function chooseTrayMenuEntry(index) {
  const icon = await waitFor(() => trayIconGeometry('Quillmere'), { message: 'the tray icon to be embedded', timeout: 15000 });
  const [x, y] = [icon.x + Math.floor(icon.width / 2), icon.y + Math.floor(icon.height / 2)];
  runSync('xdotool', ['mousemove', '--sync', String(x), String(y)]);
  runSync('xdotool', ['click', '3']);
  // A GTK menu pops up as an override-redirect window of type "popup menu".
  await waitFor(() => menuWindowShown(), { message: 'the tray menu to open', timeout: 10000 });
  await sleep(200);
  const keys = [...Array(index).fill('Down'), 'Return'];
  runSync('xdotool', ['key', '--delay', '80', ...keys]);
}

function menuWindowShown() {
  const result = runSync('xdotool', ['search', '--onlyvisible', '--class', 'quillmere']);
  for (const id of result.stdout.split('\n').filter(Boolean)) {
    const type = runSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']).stdout;
    if (type.includes('_NET_WM_WINDOW_TYPE_POPUP_MENU') || type.includes('_NET_WM_WINDOW_TYPE_DROPDOWN_MENU')) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// A WebDriver session whose program's exit code is kept

/**
 * Like startSession, but the driver starts the program through a small shell
 * wrapper that keeps the program's output in `home/program.log` and writes its
 * exit status to `home/exit-status` when it ends, so a test can see how it
 * ended. Answers the session plus exitStatus() and output().
 */
export async function startSessionKeepingExit(home) {
  const wrapper = path.join(home.home, 'run-quillmere.sh');
  const statusFile = path.join(home.home, 'exit-status');
  const logFile = path.join(home.home, 'program.log');
  writeFileSync(wrapper, `#!/bin/sh\n"${binary}" "$@" >"${logFile}" 2>&1\necho $? > "${statusFile}"\n`, { mode: 0o755 });
  const session = await startSession(home.env, { program: wrapper });
  return {
    ...session,
    /** The program's exit status once it has ended, else null. */
    exitStatus: () => {
      const result = runSync('cat', [statusFile]);
      return result.status === 0 && result.stdout.trim() !== '' ? Number(result.stdout.trim()) : null;
    },
    /** What the program has written to its standard output and error so far. */
    output: () => runSync('cat', [logFile]).stdout,
  };
}
