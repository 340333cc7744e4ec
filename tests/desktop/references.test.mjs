// Note references on the real program: a reference inserted from a note card
// and clicked in the editor opens the floating "note-preview" window beside the
// main window, showing that note; the preview follows the theme and the main
// window's moves, Escape closes it and the same reference opens it anew, and
// hiding the main window takes it away for good. Under Xvfb without a window
// manager the work area is the whole screen and the scale factor is 1.
import assert from 'node:assert/strict';
import test from 'node:test';

import { freshHome, postFromPage, runSync, sleep, visibleWindows, waitFor, withScreenshotOnFailure } from './harness.mjs';
import {
  By,
  Key,
  TEXT,
  chooseSetting,
  click,
  element,
  launch,
  waitForCardTitles,
  waitForPill,
  waitInPage,
  writeNote,
} from './lib/page-helpers.mjs';

const PREVIEW = 'note-preview';

/** A shell operation asked from the current page; answers its value or throws the shell's text. */
async function shellOp(driver, name, args = {}) {
  const reply = await postFromPage(driver, { kind: 'shell', name, args });
  if (!reply.ok) throw new Error(`${name}: ${reply.error ?? reply.thrown}`);
  return reply.value;
}

const windowLabels = (driver) => shellOp(driver, 'window.list');

/** Outer position and size of a window (physical pixels), as the shell reports them. */
async function outerRect(driver, label) {
  const args = label ? { label } : {};
  const [position, size] = await Promise.all([
    shellOp(driver, 'window.outer_position', args),
    shellOp(driver, 'window.outer_size', args),
  ]);
  return { x: position.x, y: position.y, width: size.width, height: size.height };
}

const round = (n) => Math.sign(n) * Math.round(Math.abs(n));
const hold = (value, low, high) => Math.min(Math.max(value, low), high);

/**
 * Where the preview belongs beside `main` in a work area `area`: to the right
 * with a gap, else to the left with room for the margin (`leftNeedsMargin`,
 * the program's own re-placement) or touching the edge (the page's first
 * placement), else held inside the work area; its top 68 below the main
 * window's top, held inside the work area.
 */
function expectedPlace(main, preview, area, scale, { leftNeedsMargin }) {
  const g = round(8 * scale);
  const right = main.x + main.width + g;
  const left = main.x - (g + preview.width);
  let x;
  if (right + preview.width <= area.x + area.width) x = right;
  else if (left >= area.x + (leftNeedsMargin ? g : 0)) x = left;
  else x = hold(right, area.x + g, area.x + area.width - g - preview.width);
  const y = hold(main.y + round(68 * scale), area.y + g, area.y + area.height - preview.height - g);
  return { x, y };
}

/** The main window's monitor as the shell reports it: work area and scale. */
async function monitorOf(driver) {
  const monitor = await shellOp(driver, 'window.current_monitor');
  assert.ok(monitor, 'the shell names a monitor');
  const { position, size } = monitor.workArea;
  return { area: { x: position.x, y: position.y, width: size.width, height: size.height }, scale: monitor.scaleFactor };
}

/** Waits until the preview stands where the rule puts it beside the main window as it is now. */
async function waitForPreviewBeside(driver, mainHandle, leftNeedsMargin, message) {
  let last;
  try {
    return await waitFor(async () => {
      await driver.switchTo().window(mainHandle);
      const main = await outerRect(driver);
      const preview = await outerRect(driver, PREVIEW);
      const { area, scale } = await monitorOf(driver);
      const expected = expectedPlace(main, preview, area, scale, { leftNeedsMargin });
      last = { main, preview, expected };
      return preview.x === expected.x && preview.y === expected.y ? last : null;
    }, { message });
  } catch (error) {
    throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`);
  }
}

/** Clicks the first note reference in the editor and answers the new preview window's WebDriver handle. */
async function followReference(driver, mainHandle, known) {
  await driver.switchTo().window(mainHandle);
  await click(driver, '.ProseMirror a[data-link-kind="note"]');
  const handle = await waitFor(async () => {
    const all = await driver.getAllWindowHandles();
    return all.find((h) => !known.includes(h)) ?? null;
  }, { message: 'the preview window to appear' });
  await driver.switchTo().window(mainHandle);
  await waitFor(async () => (await windowLabels(driver)).includes(PREVIEW), { message: 'the window labelled note-preview' });
  return handle;
}

/** What the preview page shows, read inside its own window. */
async function previewShows(driver, handle) {
  await driver.switchTo().window(handle);
  return driver.executeScript(`
    const text = (id) => document.getElementById(id)?.textContent ?? null;
    return {
      badge: text('preview-badge'), title: text('preview-title'), content: text('preview-content'),
      dark: document.documentElement.classList.contains('theme-dark'),
      panel: getComputedStyle(document.querySelector('.preview-panel')).backgroundImage,
      text: getComputedStyle(document.body).color,
    };`);
}

test('a followed note reference opens the preview beside the main window, which follows it until it is hidden', async (t) => {
  const home = freshHome();
  const session = await launch(home);
  t.after(async () => {
    await session.stop();
    home.remove();
  });
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    const mainHandle = await driver.getWindowHandle();
    await writeNote(driver, 'Shopping list', 'apples and pears');
    await writeNote(driver, 'Plans', 'See ');
    await waitForCardTitles(driver, ['Plans', 'Shopping list']);

    // The reference button of the other note's card, with "Plans" open.
    const card = (await driver.findElements(By.css('.note-list .note-card')))[1];
    await card.findElement(By.css('button.note-card-reference')).click();
    const link = await element(driver, '.ProseMirror a[data-link-kind="note"]', 'the inserted reference');
    assert.equal(await link.getText(), 'Shopping list');
    await waitForPill(driver, TEXT.saved);

    // Following it: a new window labelled "note-preview", placed by the page.
    let preview = await followReference(driver, mainHandle, [mainHandle]);
    await waitForPreviewBeside(driver, mainHandle, false, 'the first placement');
    await driver.switchTo().window(preview);
    await waitFor(async () => (await previewShows(driver, preview)).content === 'apples and pears', {
      message: 'the preview to show the note',
    });
    const light = await previewShows(driver, preview);
    assert.equal(light.title, 'Shopping list');
    assert.equal(light.badge, '笔记1');
    assert.equal(light.dark, false);
    assert.equal(visibleWindows('笔记1').length, 1, 'the preview window is on screen, titled with the label');

    // The dark theme re-renders the open preview, where it stands.
    await driver.switchTo().window(mainHandle);
    const before = await outerRect(driver, PREVIEW);
    await chooseSetting(driver, '深色');
    await waitFor(async () => (await previewShows(driver, preview)).dark, { message: 'the preview in the dark theme' });
    const dark = await previewShows(driver, preview);
    assert.notEqual(dark.panel, light.panel);
    assert.notEqual(dark.text, light.text);
    assert.equal(dark.content, 'apples and pears');
    await driver.switchTo().window(mainHandle);
    assert.deepEqual(await outerRect(driver, PREVIEW), before);

    // Moving the main window moves the preview along: to the right, to the
    // left when the right has no room, and held above the work area's bottom.
    const [mainId] = visibleWindows('Quillmere');
    for (const [x, y] of [
      [100, 40],
      [1200, 150],
      [1000, 600],
    ]) {
      runSync('xdotool', ['windowmove', mainId, String(x), String(y)]);
      await driver.switchTo().window(mainHandle);
      await waitFor(async () => {
        const main = await outerRect(driver);
        return main.x === x && main.y === y;
      }, { message: `the main window at ${x}, ${y}` });
      await waitForPreviewBeside(driver, mainHandle, true, `the preview beside the main window at ${x}, ${y}`);
    }

    // Escape in the preview closes it; the same reference opens it anew.
    await driver.switchTo().window(preview);
    // The window goes while the key is being delivered, which the driver may
    // report as a missing window.
    await driver
      .actions()
      .sendKeys(Key.ESCAPE)
      .perform()
      .catch((error) => {
        if (error.name !== 'NoSuchWindowError') throw error;
      });
    await driver.switchTo().window(mainHandle);
    await waitFor(async () => !(await windowLabels(driver)).includes(PREVIEW), { message: 'Escape to close the preview' });
    await waitFor(async () => (await driver.getAllWindowHandles()).length === 1, { message: 'the preview handle to go' });
    assert.equal(await driver.executeScript(`return localStorage.getItem('quillmere.note-preview.open')`), '0');

    preview = await followReference(driver, mainHandle, [mainHandle]);
    await waitFor(async () => {
      const shown = await previewShows(driver, preview);
      return shown.content === 'apples and pears' && shown.dark;
    }, { message: 'the reopened preview to show the note, dark' });
    await waitForPreviewBeside(driver, mainHandle, false, 'the reopened preview beside the main window');

    // Hiding the main window (the page's hide button) closes the preview.
    await driver.switchTo().window(mainHandle);
    await driver.executeScript(`
      window.__visibility = [];
      document.addEventListener('visibilitychange', () => window.__visibility.push(document.visibilityState));`);
    await click(driver, 'button.window-button.close');
    await waitFor(() => visibleWindows('Quillmere').length === 0, { message: 'the main window to hide' });
    await waitFor(async () => !(await windowLabels(driver)).includes(PREVIEW), { message: 'the preview to close' });
    assert.equal(visibleWindows('笔记1').length, 0);
    const seen = await waitFor(
      async () => {
        const states = await driver.executeScript('return window.__visibility');
        return states.length > 0 ? states : null;
      },
      { message: 'a visibilitychange in the hidden main page', timeout: 5000 },
    ).catch(() => []);
    t.diagnostic(`visibilitychange while hidden: ${JSON.stringify(seen)}`);
    assert.deepEqual(seen, ['hidden'], 'the hidden main page is told it is hidden');

    // Shown again, the page has forgotten its preview: a change of theme (which
    // would re-send the payload of a previewed note) brings no window back.
    await shellOp(driver, 'window.show');
    await waitFor(() => visibleWindows('Quillmere').length === 1, { message: 'the main window to come back' });
    await chooseSetting(driver, '浅色');
    await waitInPage(driver, "return !document.querySelector('.shell').classList.contains('theme-dark')", 'the light theme');
    await sleep(1000);
    assert.deepEqual(await windowLabels(driver), ['main']);
    assert.equal(await driver.executeScript(`return localStorage.getItem('quillmere.note-preview.open')`), '0');

    // And the reference still opens it.
    preview = await followReference(driver, mainHandle, [mainHandle]);
    await waitFor(async () => (await previewShows(driver, preview)).content === 'apples and pears', {
      message: 'the preview after showing the main window again',
    });
  });
});
