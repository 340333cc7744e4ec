// The main window's page on the real program, used the way a person uses it:
// a new note's title and text reach quillmere.db after the typing pause, and
// the latest updated note opens first after a restart.
import assert from 'node:assert/strict';
import test from 'node:test';

import { freshHome, sleep, waitFor } from './harness.mjs';
import {
  TEXT,
  cards,
  click,
  clickCard,
  inRun,
  openNote,
  textOf,
  typeBody,
  typeTitle,
  waitForCardTitles,
  waitForPill,
  waitForStored,
  waitForText,
  waitInPage,
  writeNote,
} from './lib/page-helpers.mjs';

test('a new note reaches quillmere.db after the typing pause, and a restart opens the latest note first', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());

  await inRun(t, home, async (driver) => {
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

  await inRun(t, home, async (driver) => {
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
});
