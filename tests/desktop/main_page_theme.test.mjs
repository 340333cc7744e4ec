// The theme on the real program: the dark theme chosen in the settings panel
// applies at once and is still there after a restart. Pictures of the light
// and the dark main window are kept as test artefacts (main-light.png,
// main-dark.png) for people to look at.
import assert from 'node:assert/strict';
import test from 'node:test';

import { freshHome, waitFor } from './harness.mjs';
import {
  TEXT,
  chooseSetting,
  createNote,
  inRun,
  saveWindowPicture,
  typeBody,
  typeTitle,
  waitForPill,
  waitInPage,
} from './lib/page-helpers.mjs';

const shellTheme = (driver) =>
  driver.executeScript("return document.querySelector('.shell').classList.contains('theme-dark') ? 'dark' : 'light'");

/** The look of the page in the current theme: colours that the theme decides. */
const themeColours = (driver) =>
  driver.executeScript(`
    const shell = document.querySelector('.shell');
    const style = getComputedStyle(shell);
    return {
      text: style.getPropertyValue('--shell-text').trim(),
      colorScheme: document.documentElement.style.colorScheme,
      titleColour: getComputedStyle(document.querySelector('.title-input')).color,
    };`);

test('the dark theme applies at once and is kept across a restart', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());

  await inRun(t, home, async (driver) => {
    // Two notes, so that the pictures show a list, an open note and a footer.
    await createNote(driver);
    await typeTitle(driver, 'Weekly plan');
    await typeBody(driver, 'Monday: write the report. Tuesday: review the design with the team.');
    await createNote(driver);
    await typeTitle(driver, '会议记录');
    await typeBody(driver, 'Ideas for the next release');
    await waitForPill(driver, TEXT.waiting);
    await waitForPill(driver, TEXT.saved);
    // Out of the editor, so that no caret blinks in the pictures.
    await driver.executeScript('document.activeElement?.blur()');
    await waitForPill(driver, TEXT.saved);

    assert.equal(await shellTheme(driver), 'light');
    const light = await themeColours(driver);
    assert.equal(light.colorScheme, 'light');
    assert.equal(
      await driver.executeScript("return localStorage.getItem('quillmere.settings.v1')"),
      '{"theme":"light","fontSize":16}',
    );
    t.diagnostic(`picture: ${await saveWindowPicture(driver, 'main-light')}`);

    await chooseSetting(driver, '深色');
    await waitFor(async () => (await shellTheme(driver)) === 'dark', { message: 'the dark theme' });
    const dark = await themeColours(driver);
    assert.equal(dark.colorScheme, 'dark');
    assert.notEqual(dark.text, light.text);
    assert.notEqual(dark.titleColour, light.titleColour);
    assert.equal(
      await driver.executeScript("return localStorage.getItem('quillmere.settings.v1')"),
      '{"theme":"dark","fontSize":16}',
    );
    await driver.executeScript('document.activeElement?.blur()');
    t.diagnostic(`picture: ${await saveWindowPicture(driver, 'main-dark')}`);
  });

  await inRun(t, home, async (driver) => {
    await waitInPage(driver, "return !!document.querySelector('.title-input')", 'a note to open');
    assert.equal(await shellTheme(driver), 'dark');
    assert.equal((await themeColours(driver)).colorScheme, 'dark');
    // And back to light: the choice is stored again.
    await chooseSetting(driver, '浅色');
    await waitFor(async () => (await shellTheme(driver)) === 'light', { message: 'the light theme' });
    assert.equal(
      await driver.executeScript("return localStorage.getItem('quillmere.settings.v1')"),
      '{"theme":"light","fontSize":16}',
    );
  });
});
