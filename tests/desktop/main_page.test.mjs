// The main window's page on the real program, used the way a person uses it:
// writing notes that reach quillmere.db after the typing pause, the latest
// note opening first after a restart, searching, sorting, and deleting through
// the native confirmation dialog.
import assert from 'node:assert/strict';
import test from 'node:test';

import { freshHome, sleep, startSession, startWindowManager, waitFor, withScreenshotOnFailure } from './harness.mjs';
import {
  Key,
  TEXT,
  answerDialog,
  cards,
  click,
  clickCard,
  clickCardDelete,
  createNote,
  element,
  openNote,
  storedNotes,
  textOf,
  typeBody,
  typeTitle,
  waitForCardTitles,
  waitForMainPage,
  waitForPill,
  waitForText,
  waitInPage,
  windowsNamed,
} from './lib/page-helpers.mjs';

/** Starts the program on `home` and waits for its page; the caller stops it. */
async function launch(home) {
  const session = await startSession(home.env);
  try {
    await waitForMainPage(session.driver);
  } catch (error) {
    await session.stop();
    throw error;
  }
  return session;
}

/** Waits until the stored notes, oldest first, satisfy `check`; answers them. */
async function waitForStored(home, check, message) {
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
async function writeNote(driver, title, body) {
  await createNote(driver);
  await typeTitle(driver, title);
  if (body) await typeBody(driver, body);
  await waitForPill(driver, TEXT.waiting);
  await waitForPill(driver, TEXT.saved);
}

/** Replaces the search field's text with `text`, typed key by key. */
async function search(driver, text) {
  const field = await element(driver, '.search-field input');
  const current = await field.getAttribute('value');
  await field.click();
  await field.sendKeys(Key.END, ...Array(current.length).fill(Key.BACK_SPACE), text);
}

test('a new note reaches quillmere.db after the typing pause, and a restart opens the latest note first', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());

  let session = await launch(home);
  try {
    await withScreenshotOnFailure(t, async () => {
      const { driver } = session;
      // A first start: no notes, the invitation to write one.
      await waitForText(driver, '.editor-empty h2', '还没有笔记');
      assert.equal(await textOf(driver, '.note-count'), '0 条笔记');

      await click(driver, '.editor-empty button.primary-button');
      await waitInPage(driver, "return !!document.querySelector('.title-input')", 'the first note to open');
      await typeTitle(driver, 'Groceries');
      await typeBody(driver, 'milk and bread');
      await waitForPill(driver, TEXT.waiting);

      // No field was left: only the pause after the last key saves.
      await sleep(2500);
      const [first] = await waitForStored(
        home,
        (rows) => rows.length === 1 && rows[0].title === 'Groceries' && rows[0].content.includes('milk and bread'),
        'the typed note in quillmere.db',
      );
      assert.equal(first.content, '<p>milk and bread</p>');
      await waitForPill(driver, TEXT.saved);
      assert.deepEqual(await cards(driver), [
        { title: 'Groceries', summary: 'milk and bread', label: '笔记1', active: true },
      ]);
      assert.equal(await textOf(driver, '.editor-note-badge'), '笔记1');
      assert.equal(await textOf(driver, '.character-count'), `${'Groceries'.length + 'milkandbread'.length}字符`);

      // A second note, then back to the first for one more line: the first is
      // now the latest updated.
      await writeNote(driver, 'Meeting notes', 'agenda');
      await waitForCardTitles(driver, ['Meeting notes', 'Groceries']);
      await clickCard(driver, 'Groceries');
      await waitInPage(driver, "return document.querySelector('.title-input').value === 'Groceries'", 'Groceries to open');
      await typeBody(driver, ' and eggs');
      await waitForStored(
        home,
        (rows) => rows.find((row) => row.title === 'Groceries')?.content === '<p>milk and bread and eggs</p>',
        'the added words in quillmere.db',
      );
      await waitForCardTitles(driver, ['Groceries', 'Meeting notes']);
    });
  } finally {
    await session.stop();
  }

  session = await launch(home);
  try {
    await withScreenshotOnFailure(t, async () => {
      const { driver } = session;
      await waitForCardTitles(driver, ['Groceries', 'Meeting notes']);
      await waitFor(async () => (await openNote(driver))?.title === 'Groceries', { message: 'Groceries to open first' });
      assert.deepEqual(await openNote(driver), { title: 'Groceries', body: 'milk and bread and eggs' });
      assert.deepEqual(
        (await cards(driver)).map(({ label, active }) => [label, active]),
        [
          ['笔记1', true],
          ['笔记2', false],
        ],
      );
      assert.equal(await textOf(driver, '.save-pill'), TEXT.saved);
    });
  } finally {
    await session.stop();
  }
});

test('searching filters by title and body, and the sort by creation time is kept across a restart', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());

  let session = await launch(home);
  try {
    await withScreenshotOnFailure(t, async () => {
      const { driver } = session;
      await writeNote(driver, 'Alpha plan', 'call the bank');
      await writeNote(driver, 'beta', 'Weekly MEETING agenda');
      await writeNote(driver, 'Gamma', '');
      // Touch Alpha again, so that the two orders differ.
      await clickCard(driver, 'Alpha plan');
      await typeBody(driver, ' today');
      await waitForPill(driver, TEXT.waiting);
      await waitForPill(driver, TEXT.saved);
      await waitForCardTitles(driver, ['Alpha plan', 'Gamma', 'beta']);
      await waitForStored(home, (rows) => rows.length === 3 && rows[0].content.includes('today'), 'three notes stored');

      const cases = [
        { query: 'meeting', titles: ['beta'], count: '1 条搜索结果' },
        { query: 'ALPHA', titles: ['Alpha plan'], count: '1 条搜索结果' },
        { query: 'the bank', titles: ['Alpha plan'], count: '1 条搜索结果' },
        { query: 'a', titles: ['Alpha plan', 'Gamma', 'beta'], count: '3 条搜索结果' },
        { query: 'zzz', titles: [], count: '0 条搜索结果' },
        { query: '   ', titles: ['Alpha plan', 'Gamma', 'beta'], count: '3 条笔记' },
      ];
      for (const { query, titles, count } of cases) {
        await search(driver, query);
        await waitForCardTitles(driver, titles);
        await waitForText(driver, '.note-count', count);
        const emptyBox = await textOf(driver, '.empty-list strong');
        assert.equal(emptyBox, titles.length === 0 ? '没有找到匹配的笔记' : null, query);
      }
      // The open note stays open while a search hides its card.
      await search(driver, 'meeting');
      await waitForCardTitles(driver, ['beta']);
      assert.equal((await openNote(driver)).title, 'Alpha plan');
      await search(driver, '');
      await waitForCardTitles(driver, ['Alpha plan', 'Gamma', 'beta']);
      await waitForText(driver, '.note-count', '3 条笔记');

      // Sorting by creation time: newest created first, the open note unchanged.
      assert.equal(await textOf(driver, '.sort-toggle-button'), TEXT.sortUpdated);
      await click(driver, '.sort-toggle-button');
      await waitForText(driver, '.sort-toggle-button', TEXT.sortCreated);
      await waitForCardTitles(driver, ['Gamma', 'beta', 'Alpha plan']);
      assert.equal((await openNote(driver)).title, 'Alpha plan');
      assert.equal(await driver.executeScript("return localStorage.getItem('quillmere.sort-mode.v1')"), 'created');
    });
  } finally {
    await session.stop();
  }

  session = await launch(home);
  try {
    await withScreenshotOnFailure(t, async () => {
      const { driver } = session;
      await waitForText(driver, '.sort-toggle-button', TEXT.sortCreated);
      await waitForCardTitles(driver, ['Gamma', 'beta', 'Alpha plan']);
      // The first note in the kept order opens: the latest created.
      await waitFor(async () => (await openNote(driver))?.title === 'Gamma', { message: 'Gamma to open first' });
      // And back: the list follows the stored update times again.
      await click(driver, '.sort-toggle-button');
      await waitForText(driver, '.sort-toggle-button', TEXT.sortUpdated);
      let expected;
      await waitFor(async () => {
        expected = storedNotes(home)
          .sort((a, b) => Date.parse(b.updated_at) - Date.parse(a.updated_at) || b.id - a.id)
          .map((row) => row.title);
        return JSON.stringify((await cards(driver)).map((card) => card.title)) === JSON.stringify(expected);
      }, { message: 'the update-time order' }).catch((error) => {
        throw new Error(`${error.message}; expected ${JSON.stringify(expected)}`);
      });
      assert.equal(await driver.executeScript("return localStorage.getItem('quillmere.sort-mode.v1')"), 'updated');
    });
  } finally {
    await session.stop();
  }
});

test('deleting asks in a native dialog: declining keeps the note, agreeing removes it everywhere', async (t) => {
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
    await writeNote(driver, 'Keep me', 'stays');
    await writeNote(driver, 'Remove me', 'goes');
    await writeNote(driver, 'Open one', 'being edited');
    await waitForStored(home, (rows) => rows.length === 3 && rows[2].title === 'Open one', 'three notes stored');
    const existing = windowsNamed('Quillmere');
    assert.equal(existing.length, 1);

    // Declined: nothing changes, in the page or the store.
    await clickCardDelete(driver, 'Remove me');
    await answerDialog({ existing, yes: false });
    await sleep(500);
    assert.deepEqual(
      (await cards(driver)).map((card) => card.title),
      ['Open one', 'Remove me', 'Keep me'],
    );
    assert.equal(storedNotes(home).length, 3);
    assert.equal((await openNote(driver)).title, 'Open one');

    // Agreed: the card goes, the store forgets it, the open note stays open
    // and the later note is renumbered.
    await clickCardDelete(driver, 'Remove me');
    await answerDialog({ existing, yes: true });
    await waitForCardTitles(driver, ['Open one', 'Keep me']);
    await waitForStored(home, (rows) => rows.length === 2, 'the note gone from quillmere.db');
    assert.deepEqual(
      storedNotes(home).map((row) => row.title),
      ['Keep me', 'Open one'],
    );
    assert.equal((await openNote(driver)).title, 'Open one');
    assert.deepEqual(
      (await cards(driver)).map((card) => card.label),
      ['笔记2', '笔记1'],
    );
    await waitForText(driver, '.editor-note-badge', '笔记2');

    // The footer's button deletes the open note; the next one opens.
    await click(driver, '.editor-footer button.compact-button');
    await answerDialog({ existing, yes: true });
    await waitForCardTitles(driver, ['Keep me']);
    await waitFor(async () => (await openNote(driver))?.title === 'Keep me', { message: 'Keep me to open' });
    await waitForStored(home, (rows) => rows.length === 1 && rows[0].title === 'Keep me', 'one note left');

    // The last one: the editor pane falls back to its invitation.
    await clickCardDelete(driver, 'Keep me');
    await answerDialog({ existing, yes: true });
    await waitForText(driver, '.editor-empty h2', '还没有笔记');
    await waitForText(driver, '.note-count', '0 条笔记');
    await waitForStored(home, (rows) => rows.length === 0, 'no notes left');
  });
});
