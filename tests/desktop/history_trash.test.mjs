// "最近删除" and "历史版本" on the real program: a deleted note comes back from
// the trash with its id, link and picture; a note whose text was typed over
// gets its earlier text back from its history, and the typed-over text is
// kept in turn.
import assert from 'node:assert/strict';
import test from 'node:test';

import { startWindowManager, waitFor, withScreenshotOnFailure, freshHome } from './harness.mjs';
import {
  Key,
  answerDialog,
  click,
  clickCard,
  clickCardDelete,
  invoke,
  launch,
  openNote,
  queryDb,
  storedNotes,
  waitForCardTitles,
  waitForPill,
  waitForStored,
  waitInPage,
  windowsNamed,
  TEXT,
} from './lib/page-helpers.mjs';

// A 1 x 1 PNG: the editor shows it only if its bytes come back whole.
const PNG = [...Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')];

function addNote(home, title, content) {
  const { id } = invoke(home, 'create_note');
  invoke(home, 'save_note', { id, title, content });
  return id;
}

/** Clicks the button inside `scope` whose text is `text`. */
async function clickButton(driver, scope, text) {
  await waitInPage(
    driver,
    `const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);
     if (!button) return false;
     button.click();
     return true;`,
    `the button "${text}" in ${scope}`,
    scope,
    text,
  );
}

test('a deleted note comes back from 最近删除 with its picture; 历史版本 brings back typed-over text', async (t) => {
  const wm = await startWindowManager();
  const home = freshHome();
  const picture = invoke(home, 'save_pasted_image', { bytes: PNG, extension: 'png' });
  const other = addNote(home, '另一条', '<p>被链接的笔记</p>');
  const pictured = addNote(
    home,
    '有图的笔记',
    `<p>看 <a class="editor-link" href="quillmere-note://${other}" data-link-kind="note">另一条</a></p>` +
      `<img class="editor-image" src="quillmere-image://${picture}" alt="${picture}" data-image-name="${picture}">`,
  );
  const rewritten = addNote(home, '改写的笔记', '<p>最初的文字</p>');
  const storedBefore = storedNotes(home).find((row) => row.id === pictured);

  const session = await launch(home);
  t.after(async () => {
    await session.stop();
    await wm.stop();
    home.remove();
  });
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    const existing = windowsNamed('Quillmere');
    // Delete as the page always did: the note leaves the list and the notes table.
    await clickCardDelete(driver, '有图的笔记');
    await answerDialog({ existing, yes: true });
    await waitForCardTitles(driver, ['改写的笔记', '另一条']);
    await waitForStored(home, (rows) => !rows.some((row) => row.id === pictured), 'the note out of the notes table');
    assert.deepEqual(
      queryDb(home, 'SELECT id, title FROM deleted_notes'),
      [{ id: pictured, title: '有图的笔记' }],
    );

    // Back from the trash: same id, same stored text, and the picture shows.
    await click(driver, 'button.trash-button');
    await waitInPage(driver, `return !!document.querySelector('.trash-entry[data-note-id="${pictured}"]');`, 'the trash entry');
    await clickButton(driver, `.trash-entry[data-note-id="${pictured}"]`, '恢复');
    await waitInPage(driver, "return !document.querySelector('.trash-entry');", 'the trash to empty');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForCardTitles(driver, ['改写的笔记', '有图的笔记', '另一条']);
    await waitFor(async () => (await openNote(driver))?.title === '有图的笔记', { message: 'the restored note to open' });
    await waitInPage(
      driver,
      "const img = document.querySelector('.ProseMirror img'); return !!img && img.src.startsWith('data:image/png') && img.complete && img.naturalWidth === 1;",
      'the restored note\'s picture to show',
    );
    assert.deepEqual(storedNotes(home).find((row) => row.id === pictured), storedBefore);
    assert.deepEqual(queryDb(home, 'SELECT count(*) AS n FROM deleted_notes'), [{ n: 0 }]);

    // Type over the other note's whole text, as a paste over everything would.
    await clickCard(driver, '改写的笔记');
    await waitFor(async () => (await openNote(driver))?.body === '最初的文字', { message: 'the note to open' });
    const body = await click(driver, '.ProseMirror');
    await body.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await body.sendKeys('全部改掉了');
    await waitForPill(driver, TEXT.saved);
    await waitForStored(
      home,
      (rows) => rows.find((row) => row.id === rewritten)?.content === '<p>全部改掉了</p>',
      'the typed-over text saved',
    );

    // "历史版本" lists the earlier text; choosing it shows it, marked as changed.
    await clickButton(driver, '.editor-footer', '历史版本');
    await waitInPage(driver, "return document.querySelectorAll('.history-entry').length === 1;", 'one kept version');
    await click(driver, '.history-entry');
    await waitInPage(
      driver,
      "const b = document.querySelector('.history-view-content .version-block'); return !!b && b.textContent === '最初的文字' && b.classList.contains('changed');",
      'the earlier text, marked',
    );
    await clickButton(driver, '.history-actions', '恢复此版本');
    await waitInPage(driver, "return !document.querySelector('.history-dialog');", 'the dialog to close');
    await waitFor(async () => (await openNote(driver))?.body === '最初的文字', { message: 'the editor to show the earlier text' });
    await waitForStored(
      home,
      (rows) => rows.find((row) => row.id === rewritten)?.content === '<p>最初的文字</p>',
      'the earlier text stored again',
    );
    // The text the restore replaced is a version now, so the restore can be undone.
    const kept = queryDb(home, `SELECT content FROM note_versions WHERE note_id = ${rewritten} ORDER BY id`);
    assert.deepEqual(kept.map((row) => row.content), ['<p>最初的文字</p>', '<p>全部改掉了</p>']);
  });
});
