// The pages inside the real program: two windows on one origin share browser
// storage and its change events, storage survives a restart, and shell
// operations go through the permission set.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  artifacts,
  freshHome,
  openSession,
  postFromPage,
  createWindowFromPage,
  recordOpenedAddresses,
  runSync,
  sleep,
  startSession,
  visibleWindows,
  waitFor,
  waitForPage,
  withScreenshotOnFailure,
  By,
} from './harness.mjs';

const recordStorageEvents = `
  window.__storageEvents = [];
  window.addEventListener('storage', (e) => window.__storageEvents.push([e.key, e.newValue]));
`;

async function storageEvents(driver) {
  return driver.executeScript('return window.__storageEvents');
}

test('two windows share localStorage and each sees the storage events of the other', async (t) => {
  const { home, driver } = await openSession(t);

  await withScreenshotOnFailure(t, async () => {
    const mainHandle = await driver.getWindowHandle();
    await driver.executeScript(recordStorageEvents);

    const created = await createWindowFromPage(driver, {
      label: 'note-preview',
      url: 'preview-note.html',
      title: 'Second',
      width: 420,
      height: 320,
      x: 40,
      y: 40,
    });
    assert.deepEqual(created, { ok: true, value: null });

    // A label in use is refused.
    const again = await postFromPage(driver, {
      kind: 'shell',
      name: 'webview.create',
      args: { label: 'note-preview', url: 'preview-note.html' },
    });
    assert.equal(again.ok, false);
    assert.match(again.error, /already exists/);

    const listed = await postFromPage(driver, { kind: 'shell', name: 'window.list', args: {} });
    assert.deepEqual([...listed.value].sort(), ['main', 'note-preview']);

    const handles = await waitFor(async () => {
      const all = await driver.getAllWindowHandles();
      return all.length === 2 ? all : null;
    }, { message: 'the second window' });
    const secondHandle = handles.find((h) => h !== mainHandle);
    await driver.switchTo().window(secondHandle);
    await waitForPage(driver);
    assert.match(await driver.getCurrentUrl(), /\/preview-note\.html$/);
    await driver.executeScript(recordStorageEvents);

    // Main writes; the second window reads the value and gets the event.
    await driver.switchTo().window(mainHandle);
    await driver.executeScript("localStorage.setItem('quillmere.test.shared', 'from main')");
    await driver.switchTo().window(secondHandle);
    // The other page's copy is brought up to date asynchronously, with the event.
    await waitFor(async () => (await storageEvents(driver)).some(([k, v]) => k === 'quillmere.test.shared' && v === 'from main'), {
      message: 'the storage event in the second window',
    });
    assert.equal(await driver.executeScript("return localStorage.getItem('quillmere.test.shared')"), 'from main');

    // And the other way round.
    await driver.executeScript("localStorage.setItem('quillmere.test.back', 'from second')");
    await driver.switchTo().window(mainHandle);
    await waitFor(async () => (await storageEvents(driver)).some(([k, v]) => k === 'quillmere.test.back' && v === 'from second'), {
      message: 'the storage event in the main window',
    });
    assert.equal(await driver.executeScript("return localStorage.getItem('quillmere.test.back')"), 'from second');
    // A page never gets events of its own writes.
    assert.ok(!(await storageEvents(driver)).some(([k]) => k === 'quillmere.test.shared'));

    // Keep a picture of the two windows for people to look at.
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(path.join(artifacts, 'two-windows.png'), await driver.takeScreenshot(), 'base64');
  });
});

test('browser storage survives a restart', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());

  const first = await startSession(home.env);
  try {
    await withScreenshotOnFailure(t, async () => {
      await waitForPage(first.driver);
      await first.driver.executeScript("localStorage.setItem('quillmere.test.kept', 'still here')");
    });
  } finally {
    await first.stop();
  }

  const second = await startSession(home.env);
  try {
    await withScreenshotOnFailure(t, async () => {
      await waitForPage(second.driver);
      assert.equal(await second.driver.executeScript("return localStorage.getItem('quillmere.test.kept')"), 'still here');
    });
  } finally {
    await second.stop();
  }
});

test('shell operations are checked against the permission set and their arguments', async (t) => {
  const { home, driver } = await openSession(t);

  await withScreenshotOnFailure(t, async () => {
    const shellOp = (name, args = {}) => postFromPage(driver, { kind: 'shell', name, args });

    // Hiding through the shell is refused (the page has a command for it) and changes nothing.
    const hide = await shellOp('window.hide');
    assert.deepEqual(hide, { ok: false, error: 'operation window.hide is not allowed for window main' });
    assert.equal(visibleWindows('Quillmere').length, 1);
    assert.deepEqual(await shellOp('window.is_visible'), { ok: true, value: true });

    // The opener hands over web, mail and phone addresses only.
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'quillmere://localhost/index.html']) {
      const reply = await shellOp('opener.open_url', { url });
      assert.equal(reply.ok, false, url);
      assert.equal(typeof reply.error, 'string', url);
    }

    // Queries answer in the page module's shapes.
    const size = await shellOp('window.outer_size');
    assert.ok(size.value.width > 0 && size.value.height > 0, JSON.stringify(size));
    const monitor = await shellOp('window.current_monitor');
    assert.equal(monitor.ok, true);
    assert.deepEqual(Object.keys(monitor.value).sort(), ['name', 'position', 'scaleFactor', 'size', 'workArea']);
    assert.deepEqual(await shellOp('app.name'), { ok: true, value: 'Quillmere' });

    // Ill-formed messages get an answer, not silence.
    const noArgs = await postFromPage(driver, { kind: 'shell', name: 'window.set_title', args: { title: 5 } });
    assert.equal(noArgs.ok, false);
    const badKind = await postFromPage(driver, { kind: 'other', name: 'list_notes', args: {} });
    assert.equal(badKind.ok, false);
    const unknownLabel = await shellOp('window.is_visible', { label: 'nowhere' });
    assert.deepEqual(unknownLabel, { ok: false, error: 'there is no window with the label nowhere' });
  });
});

test('links for a new window and the opener go to the system handler; other addresses never leave the page', async (t) => {
  const home = freshHome();
  const opened = recordOpenedAddresses(home);
  const { driver } = await openSession(t, { home });

  await withScreenshotOnFailure(t, async () => {
    const pageUrl = await driver.getCurrentUrl();

    const reply = await postFromPage(driver, { kind: 'shell', name: 'opener.open_url', args: { url: 'mailto:someone@example.com' } });
    assert.deepEqual(reply, { ok: true, value: null });
    await waitFor(() => opened().includes('mailto:someone@example.com'), { message: 'the mail address to be handed over' });

    // Links put in front of the page, clicked for real by the driver.
    await driver.executeScript(`
      const add = (id, href, target) => {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.textContent = id;
        if (target) a.target = target;
        a.style.cssText = 'position:fixed;left:10px;z-index:2147483647;display:block;padding:6px;background:#fff';
        a.style.top = (20 + 40 * document.querySelectorAll('a[id^=link-]').length) + 'px';
        document.body.appendChild(a);
      };
      add('link-blank', 'https://example.com/blank', '_blank');
      add('link-plain', 'https://example.com/plain');
      add('link-file', 'file:///etc/hostname', '_blank');
      const handled = document.createElement('a');
      handled.id = 'link-handled'; handled.href = 'https://example.com/handled'; handled.target = '_blank';
      handled.textContent = 'handled';
      handled.style.cssText = 'position:fixed;left:10px;top:180px;z-index:2147483647;display:block;padding:6px;background:#fff';
      handled.addEventListener('click', (e) => e.preventDefault());
      document.body.appendChild(handled);
    `);
    for (const id of ['link-blank', 'link-plain', 'link-file', 'link-handled']) {
      await driver.findElement(By.id(id)).click();
    }
    await waitFor(() => opened().includes('https://example.com/blank'), { message: 'the _blank link to be handed over' });
    await waitFor(() => opened().includes('https://example.com/plain'), { message: 'the plain link to be handed over' });
    // Give the other two clicks the same time to do anything.
    await sleep(1000);
    assert.ok(!opened().some((u) => u.startsWith('file:')), opened().join(', '));
    assert.ok(!opened().includes('https://example.com/handled'), 'a click the page handled is left alone');
    assert.equal(await driver.getCurrentUrl(), pageUrl, 'the window still shows the program\'s page');
  });
});

test('the save dialog answers the chosen path, or null when cancelled', async (t) => {
  const { home, driver } = await openSession(t);
  const exports = path.join(home.home, 'exports');
  mkdirSync(exports, { recursive: true });

  await withScreenshotOnFailure(t, async () => {
    const args = {
      title: '导出图片',
      defaultPath: path.join(exports, 'img-1.png'),
      filters: [{ name: 'PNG', extensions: ['png'] }],
    };
    const dialogShown = () => runSync('xdotool', ['search', '--onlyvisible', '--name', '^导出图片$']).stdout.trim() !== '';

    const chosen = postFromPage(driver, { kind: 'shell', name: 'dialog.save', args });
    await waitFor(dialogShown, { message: 'the save dialog' });
    await sleep(500);
    runSync('xdotool', ['key', 'Return']);
    assert.deepEqual(await chosen, { ok: true, value: path.join(exports, 'img-1.png') });

    // A picture goes only where the user chose in the dialog.
    const saved = await postFromPage(driver, { kind: 'command', name: 'save_pasted_image', args: { bytes: [1, 2, 3] } });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const exportTo = (targetPath) =>
      postFromPage(driver, { kind: 'command', name: 'export_pasted_image', args: { filename: saved.value, targetPath } });
    assert.deepEqual(await exportTo(path.join(exports, 'img-1.png')), { ok: true, value: null });
    assert.deepEqual(readFileSync(path.join(exports, 'img-1.png')), Buffer.from([1, 2, 3]));
    assert.deepEqual(await exportTo(path.join(exports, 'other.png')), {
      ok: false,
      error: '只能保存到在本程序的保存对话框中选择的位置',
    });
    assert.equal(existsSync(path.join(exports, 'other.png')), false);

    const cancelled = postFromPage(driver, { kind: 'shell', name: 'dialog.save', args });
    await waitFor(dialogShown, { message: 'the save dialog again' });
    await sleep(500);
    runSync('xdotool', ['key', 'Escape']);
    assert.deepEqual(await cancelled, { ok: true, value: null });
  });
});
