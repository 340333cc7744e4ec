// Deleting notes on the real program: the page asks in the shell's native
// confirmation dialog, answered here from the keyboard as a person would.
import assert from 'node:assert/strict';
import test from 'node:test';

import { freshHome, sleep, startWindowManager, waitFor, withScreenshotOnFailure } from './harness.mjs';
import {
  TEXT,
  answerDialog,
  cards,
  click,
  clickCardDelete,
  confirmQuestions,
  launch,
  openNote,
  recordConfirmQuestions,
  storedNotes,
  waitForCardTitles,
  waitForStored,
  waitForText,
  windowsNamed,
  writeNote,
} from './lib/page-helpers.mjs';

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
    await recordConfirmQuestions(driver);
    await clickCardDelete(driver, 'Remove me');
    await answerDialog({ existing, yes: false });
    assert.deepEqual(await confirmQuestions(driver), [TEXT.deleteQuestion('Remove me')]);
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
