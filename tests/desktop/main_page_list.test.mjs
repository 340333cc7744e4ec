// The note list on the real program: searching by title and body, and the
// sort by creation time, which a restart keeps.
import assert from 'node:assert/strict';
import test from 'node:test';

import { freshHome, waitFor } from './harness.mjs';
import {
  TEXT,
  cards,
  click,
  clickCard,
  inRun,
  invoke,
  openNote,
  search,
  storedNotes,
  textOf,
  typeBody,
  waitForCardTitles,
  waitForPill,
  waitForStored,
  waitForText,
  writeNote,
} from './lib/page-helpers.mjs';

test('searching filters by title and body, and the sort by creation time is kept across a restart', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());

  await inRun(t, home, async (driver) => {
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

  await inRun(t, home, async (driver) => {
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
});

test('a note list of hundreds of kilobytes reaches the page whole', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());
  // Some 40 KB a note: the list's answer goes over as text that the page parses.
  const body = `<p>${'长文本 long text '.repeat(3000)}</p>`;
  const titles = ['one', 'two', 'three', 'four', 'five', 'six'];
  for (const title of titles) {
    const { id } = invoke(home, 'create_note');
    invoke(home, 'save_note', { id, title, content: body });
  }
  await inRun(t, home, async (driver) => {
    await waitForCardTitles(driver, [...titles].reverse());
    await search(driver, '长文本 LONG');
    await waitForText(driver, '.note-count', '6 条搜索结果');
    await waitFor(async () => (await openNote(driver))?.title === 'six', { message: 'the newest note to open' });
  });
});
