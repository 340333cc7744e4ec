// "被引用" and the Markdown export on the real program: a note that links to
// the open note is listed under the editor and a click opens it; the store is
// exported with `quillmere --export DIR` while the program runs and without a
// display, and a folder that cannot be written, or no store, ends with a
// message and exit 1.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { binary, freshHome, runSync, waitFor, withScreenshotOnFailure } from './harness.mjs';
import { By, TEXT, clickCard, createNote, element, invoke, launch, storedNotes, typeTitle, waitForPill } from './lib/page-helpers.mjs';

function addNote(home, title, content) {
  const { id } = invoke(home, 'create_note');
  invoke(home, 'save_note', { id, title, content });
  return id;
}

const reference = (id, text) =>
  `<p>见 <a class="editor-link" href="quillmere-note://${id}" data-link-kind="note">${text}</a></p>`;

/** The texts of the backlinks section's entries, or null while it is not shown. */
const backlinkTexts = (driver) =>
  driver.executeScript(
    "const s = document.querySelector('section.backlinks'); return s ? [...s.querySelectorAll('.backlink')].map((b) => b.textContent) : null;",
  );

/** A note file's text after its front matter. */
function bodyOf(text) {
  const end = text.indexOf('\n---\n');
  assert.ok(text.startsWith('---\n') && end > 0, `front matter in ${JSON.stringify(text)}`);
  return text.slice(end + 5);
}

/** The export command without a display, as from a terminal or a cron job. */
function runExport(home, folder) {
  const { DISPLAY: _display, XAUTHORITY: _auth, ...env } = home.env;
  return runSync(binary, ['--export', folder], { env });
}

test('a linking note is listed under the editor and opens with a click; the store exports while the program runs', async (t) => {
  const home = freshHome();
  // A picture in the store, and notes: 1 is linked to by 2 and, once the page
  // has inserted the reference, by 4; 3 links to the note 12, which is not 1.
  const picture = invoke(home, 'save_pasted_image', { bytes: [137, 80, 78, 71, 1, 2, 3], extension: 'png' });
  const target = addNote(home, '目标 笔记', `<p>正文</p><img class="editor-image" src="quillmere-image://${picture}" alt="${picture}" data-image-name="${picture}">`);
  const linker = addNote(home, '引用者', reference(target, '目标 笔记'));
  addNote(home, 'links to twelve', reference(12, 'twelve'));
  const session = await launch(home);
  t.after(async () => {
    await session.stop();
    home.remove();
  });
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    // A reference made in the page: a new note 4 refers to the note 1.
    await element(driver, '.note-list .note-card');
    await createNote(driver);
    await typeTitle(driver, '新笔记');
    await element(driver, '.ProseMirror').then((editor) => editor.click());
    const referenceButton = await waitFor(async () => {
      const index = await driver.executeScript(
        `return [...document.querySelectorAll('.note-list .note-card')]
           .findIndex((card) => card.querySelector('.note-card-heading').textContent === '目标 笔记');`,
      );
      if (index < 0) return null;
      const cards = await driver.findElements(By.css('.note-list .note-card'));
      return cards[index].findElement(By.css('button.note-card-reference'));
    }, { message: 'the reference button of 目标 笔记' });
    await referenceButton.click();
    await waitForPill(driver, TEXT.saved);
    await waitFor(async () => (await storedNotes(home)).find((n) => n.id === 4)?.content.includes('quillmere-note://1'), {
      message: 'the reference saved',
    });

    await clickCard(driver, '目标 笔记');
    await waitFor(async () => (await driver.findElement(By.css('.title-input')).getAttribute('value')) === '目标 笔记', {
      message: 'the target note open',
    });
    await waitFor(async () => JSON.stringify(await backlinkTexts(driver)) === JSON.stringify(['新笔记', '引用者']), {
      message: 'the two linking notes under the editor',
    });
    assert.equal(await driver.executeScript("return document.querySelector('section.backlinks h3').textContent"), '被引用');

    const entry = (await driver.findElements(By.css('section.backlinks .backlink')))[1];
    await entry.click();
    await waitFor(async () => (await driver.findElement(By.css('.title-input')).getAttribute('value')) === '引用者', {
      message: 'the linking note opened by its entry',
    });
    // Nothing links to "引用者": no section.
    await waitFor(async () => (await backlinkTexts(driver)) === null, { message: 'the section hidden' });

    // The export, while the program holds the store open.
    const out = path.join(home.home, 'export out', 'notes');
    const before = readFileSync(path.join(home.dataDir, 'quillmere.db'));
    const exported = runExport(home, out);
    assert.equal(exported.status, 0, exported.stderr);
    assert.match(exported.stdout, /已导出 4 条笔记和 1 张图片/);
    assert.deepEqual(readFileSync(path.join(home.dataDir, 'quillmere.db')), before);
    assert.deepEqual(
      readdirSync(out).sort(),
      ['.quillmere-export.json', 'images', 'links to twelve.md', '引用者.md', '新笔记.md', '目标 笔记.md'].sort(),
    );
    const target = readFileSync(path.join(out, '目标 笔记.md'), 'utf8');
    assert.match(target, /^---\ntitle: "目标 笔记"\ncreated: "[^"]+"\nupdated: "[^"]+"\n---\n/);
    assert.equal(bodyOf(target), `# 目标 笔记\n\n正文\n\n![](images/${picture})\n`);
    assert.equal(bodyOf(readFileSync(path.join(out, '引用者.md'), 'utf8')), '# 引用者\n\n见 [目标 笔记](目标%20笔记.md)\n');
    // No note 12: its link keeps only its text (which the page may have relabelled).
    assert.match(bodyOf(readFileSync(path.join(out, 'links to twelve.md'), 'utf8')), /^# links to twelve\n\n见 [^\[\]()]+\n$/);
    assert.deepEqual([...readFileSync(path.join(out, 'images', picture))], [137, 80, 78, 71, 1, 2, 3]);
    assert.equal(linker, 2);
  });
});

test('an export into a folder that cannot be written ends with a message and exit code 1', () => {
  const home = freshHome();
  try {
    addNote(home, 'a', '<p>a</p>');
    const blocker = path.join(home.home, 'a-file');
    writeFileSync(blocker, 'x');
    const before = storedNotes(home);
    const failed = runExport(home, path.join(blocker, 'out'));
    assert.equal(failed.status, 1);
    assert.match(failed.stderr, /^导出失败：.*a-file/);
    assert.equal(existsSync(path.join(blocker, 'out')), false);
    assert.deepEqual(storedNotes(home), before);

    const usage = runSync(binary, ['--export'], { env: home.env });
    assert.equal(usage.status, 2);
    assert.match(usage.stderr, /--export needs a folder/);
  } finally {
    home.remove();
  }
});

test('an export with no store fails and creates nothing', () => {
  const home = freshHome();
  try {
    const failed = runExport(home, path.join(home.home, 'out'));
    assert.equal(failed.status, 1);
    assert.match(failed.stderr, /^导出失败：找不到笔记数据库/);
    assert.equal(existsSync(path.join(home.home, '.local')), false);
    assert.equal(existsSync(path.join(home.home, 'out')), false);
  } finally {
    home.remove();
  }
});
