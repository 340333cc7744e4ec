// The main tasks on the real program with the keyboard alone: every key goes
// through the X server with xdotool, and the page is only read (what has
// focus, what it shows) through WebDriver. After every key, focus must be on
// a control that shows a focus ring, never on the page's body.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { freshHome, runSync, sleep, startWindowManager, waitFor, withScreenshotOnFailure } from './harness.mjs';
import {
  answerDialog,
  focusMainWindow,
  launch,
  waitForCardTitles,
  waitForPill,
  waitForStored,
  waitInPage,
  windowsNamed,
  TEXT,
} from './lib/page-helpers.mjs';

/** What has focus in the page, and whether it shows a focus ring. */
function focusNow(driver) {
  return driver.executeScript(`
    const element = document.activeElement;
    if (!element || element === document.body) return { what: 'body', ring: false };
    const card = element.closest('.note-card');
    let what;
    if (element === card) what = 'card ' + card.querySelector('.note-card-heading').textContent;
    else if (element.matches('.rich-editor-prosemirror')) what = 'editor';
    else
      what =
        element.getAttribute('aria-label') ||
        (element.labels && element.labels[0] ? element.labels[0].textContent.trim() : '') ||
        element.textContent.trim() ||
        element.className;
    const style = getComputedStyle(element);
    return { what, ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 };`);
}

/** Fails unless focus is on a control with a visible ring; answers what has focus. */
async function visibleFocus(driver, after) {
  const focus = await focusNow(driver);
  assert.notEqual(focus.what, 'body', `focus fell to the page's body after ${after}`);
  assert.ok(focus.ring, `no focus ring on "${focus.what}" after ${after}`);
  return focus.what;
}

/**
 * Presses `keys` (xdotool key names) one at a time; focus is checked after
 * each. Keys typed with xdotool may still be on their way when xdotool ends:
 * after Tab the page is given time until focus has moved, after other keys a
 * moment.
 */
async function keys(driver, ...names) {
  let what;
  for (const name of names) {
    const moves = /^(shift\+)?Tab$/.test(name);
    if (moves) await driver.executeScript('window.__focusBefore = document.activeElement;');
    runSync('xdotool', ['key', '--clearmodifiers', name]);
    if (moves) {
      await waitInPage(driver, 'return document.activeElement !== window.__focusBefore', `focus to move on ${name}`);
    } else {
      await sleep(400);
    }
    what = await visibleFocus(driver, name);
  }
  return what;
}

/** Waits until focus is on `what`, shown with a ring. */
async function focusReaches(driver, what) {
  let last;
  await waitFor(async () => (last = (await focusNow(driver)).what) === what, {
    message: `focus on "${what}"`,
    timeout: 10000,
  }).catch((error) => {
    throw new Error(`${error.message}; it is on "${last}"`);
  });
  return visibleFocus(driver, `waiting for "${what}"`);
}

/** Types `text` into what has focus and waits until it holds it. */
async function type(driver, text) {
  runSync('xdotool', ['type', '--delay', '40', text]);
  await waitInPage(
    driver,
    `const e = document.activeElement;
     return (e.value ?? e.textContent).includes(arguments[0]);`,
    `"${text}" to arrive`,
    text,
  );
  return visibleFocus(driver, `typing "${text}"`);
}

/** Presses Tab (or Shift+Tab) until focus is on `target`; every stop on the way is checked. */
async function tabTo(driver, target, { back = false, most = 30 } = {}) {
  const seen = [];
  for (let step = 0; step < most; step++) {
    const what = await keys(driver, back ? 'shift+Tab' : 'Tab');
    if (what === target) return;
    seen.push(what);
  }
  assert.fail(`Tab never reached "${target}": ${seen.join(' → ')}`);
}

const openTitle = (driver) => driver.executeScript("return document.querySelector('.title-input')?.value ?? null");

test('creating, typing, searching, opening, settings and deleting, with the keyboard alone', async (t) => {
  const wm = await startWindowManager();
  const home = freshHome();
  const session = await launch(home);
  t.after(async () => {
    await session.stop();
    await wm.stop();
    home.remove();
  });
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    const main = windowsNamed('Quillmere');
    focusMainWindow();

    // Into the page, and on to "新建".
    await tabTo(driver, TEXT.newNote);

    // A note: "新建" leaves focus in its title; Tab goes on into the body.
    for (const [title, body] of [
      ['Alpha', 'first body'],
      ['Beta', 'second body'],
    ]) {
      if (title !== 'Alpha') await tabTo(driver, TEXT.newNote, { back: true });
      await keys(driver, 'Return');
      await focusReaches(driver, '标题');
      await type(driver, title);
      assert.equal(await keys(driver, 'Tab'), 'editor');
      await type(driver, body);
      await waitForPill(driver, TEXT.saved);
    }
    await waitForStored(home, (rows) => rows.map((row) => row.title).join() === 'Alpha,Beta', 'both notes stored');
    await waitForCardTitles(driver, ['Beta', 'Alpha']);

    // Search, then from the one card found, open it.
    await tabTo(driver, '搜索标题或正文', { back: true });
    await type(driver, 'alpha');
    await waitForCardTitles(driver, ['Alpha']);
    await tabTo(driver, 'card Alpha');
    await keys(driver, 'Return');
    await waitFor(async () => (await openTitle(driver)) === 'Alpha', { message: 'Alpha to open' });
    await focusReaches(driver, 'card Alpha');

    // The search emptied again; the keys move between both cards.
    await tabTo(driver, '搜索标题或正文', { back: true });
    await keys(driver, 'ctrl+a', 'BackSpace');
    await waitForCardTitles(driver, ['Beta', 'Alpha']);
    await tabTo(driver, 'card Alpha');
    await keys(driver, 'Home');
    await focusReaches(driver, 'card Beta');
    await keys(driver, 'End');
    await focusReaches(driver, 'card Alpha');

    // The settings panel: opened from its button, focus inside; Escape closes
    // it and focus is back on the button.
    await tabTo(driver, '设置', { back: true });
    await keys(driver, 'Return');
    await waitInPage(driver, "return !!document.querySelector('.settings-popover')", 'the settings panel');
    await focusReaches(driver, '浅色');
    await keys(driver, 'Tab');
    await keys(driver, 'Escape');
    await waitInPage(driver, "return !document.querySelector('.settings-popover')", 'the settings panel to close');
    await focusReaches(driver, '设置');

    // Delete the open note from its card: the native question is answered
    // with Return, and focus is on the card of the note that opens.
    await tabTo(driver, 'card Alpha');
    runSync('xdotool', ['key', '--clearmodifiers', 'Delete']);
    await answerDialog({ existing: main, yes: true });
    await waitForStored(home, (rows) => rows.map((row) => row.title).join() === 'Beta', 'Alpha deleted');
    await waitForCardTitles(driver, ['Beta']);
    await waitFor(async () => (await openTitle(driver)) === 'Beta', { message: 'Beta to open' });
    focusMainWindow();
    await focusReaches(driver, 'card Beta');
  });
});

test('the export folder chooser takes a typed path, and focus comes back to the button', async (t) => {
  const wm = await startWindowManager();
  const home = freshHome();
  const target = path.join(home.home, 'typed', 'notes-out');
  mkdirSync(target, { recursive: true });
  const session = await launch(home);
  t.after(async () => {
    await session.stop();
    await wm.stop();
    home.remove();
  });
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    const main = windowsNamed('Quillmere');
    focusMainWindow();
    await tabTo(driver, TEXT.newNote);
    await keys(driver, 'Return');
    await focusReaches(driver, '标题');
    await type(driver, 'Exported');
    await waitForPill(driver, TEXT.saved);

    await tabTo(driver, '设置', { back: true });
    await keys(driver, 'Return');
    await focusReaches(driver, '浅色');
    await tabTo(driver, '导出全部笔记…');
    runSync('xdotool', ['key', '--clearmodifiers', 'Return']);

    // The chooser starts in a folder, where typing a path opens the location
    // field; Return takes the folder typed (a second Return if the first only
    // went into it).
    const chooser = await waitFor(() => windowsNamed('选择导出笔记的文件夹').find((id) => !main.includes(id)) ?? null, {
      message: 'the folder chooser',
    });
    runSync('xdotool', ['windowactivate', '--sync', chooser]);
    await sleep(500);
    runSync('xdotool', ['type', '--delay', '30', `${target}/`]);
    await sleep(500);
    runSync('xdotool', ['key', '--clearmodifiers', 'Return']);
    await sleep(1000);
    if (windowsNamed('选择导出笔记的文件夹').includes(chooser)) runSync('xdotool', ['key', '--clearmodifiers', 'Return']);
    await waitFor(() => !windowsNamed('选择导出笔记的文件夹').includes(chooser), { message: 'the chooser to close' });

    await waitFor(() => existsSync(target) && readdirSync(target).some((name) => name.endsWith('.md')), {
      message: `a Markdown file in ${target}`,
    });
    await waitInPage(
      driver,
      "return document.querySelector('.settings-export-status')?.textContent.includes(arguments[0])",
      'the export report',
      target,
    );
    focusMainWindow();
    assert.match(await visibleFocus(driver, 'the export'), /导出全部笔记/);
  });
});
