// Starting the real program: the data folder and database on a first start,
// the main window showing its page, the bridge answering, and a database file
// that is not a database ending the start.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  freshHome,
  openSession,
  postFromPage,
  runSync,
  startProgram,
  visibleWindows,
  waitFor,
  withScreenshotOnFailure,
} from './harness.mjs';

const readdirSafe = (dir) => {
  try {
    return readdirSync(dir);
  } catch {
    return [];
  }
};

test('a first start creates the data folder and the database, and the main window shows its page', async (t) => {
  const home = freshHome();
  assert.equal(existsSync(home.dataDir), false);
  const { driver } = await openSession(t, { home });

  await withScreenshotOnFailure(t, async () => {
    assert.equal(await driver.getTitle(), 'Quillmere');
    assert.match(await driver.getCurrentUrl(), /^quillmere:\/\/localhost\/index\.html/);

    // The page's own script ran: React rendered into the root.
    await waitFor(async () => driver.executeScript("return document.getElementById('root').childElementCount > 0"), {
      message: 'the page to render',
    });
    assert.deepEqual(visibleWindows('Quillmere').length, 1);

    // Without a GPU render node the pages are painted on the CPU, and the page
    // is told so: its large surfaces drop the live blur.
    const cpu = !readdirSafe('/dev/dri').some((name) => name.startsWith('renderD'));
    const painting = await driver.executeScript(
      "return [document.documentElement.dataset.painting ?? null, getComputedStyle(document.querySelector('.panel')).backdropFilter]",
    );
    if (cpu) {
      assert.deepEqual(painting, ['cpu', 'none']);
    } else {
      assert.equal(painting[0], null);
      assert.notEqual(painting[1], 'none');
    }

    // The bridge reaches the note store: an empty list on a first start.
    const reply = await postFromPage(driver, { kind: 'command', name: 'list_notes', args: {} });
    assert.deepEqual(reply, { ok: true, value: [] });

    // A command's own failure comes back as { ok: false, error }.
    const unknown = await postFromPage(driver, { kind: 'command', name: 'List_notes', args: {} });
    assert.equal(unknown.ok, false);
    assert.equal(typeof unknown.error, 'string');

    // The pages' files come from inside the program, with their types; anything else is a 404.
    const served = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const script = document.querySelector('script[type=module][src]').getAttribute('src');
      Promise.all(['/index.html', '/preview-note.html', script, '/no-such-file.js'].map(async (url) => {
        const response = await fetch(url);
        return [url, response.status, response.headers.get('content-type')];
      })).then(done, (e) => done(String(e)));`);
    assert.deepEqual(
      served.map(([, status, type]) => [status, type]),
      [
        [200, 'text/html'],
        [200, 'text/html'],
        [200, 'text/javascript'],
        [404, 'text/plain'],
      ],
      JSON.stringify(served),
    );

    const db = path.join(home.dataDir, 'quillmere.db');
    assert.ok(existsSync(db), 'quillmere.db exists');
    const schema = runSync('sqlite3', [db, "SELECT type || ' ' || name FROM sqlite_master ORDER BY name"]);
    assert.equal(schema.status, 0, schema.stderr);
    const names = schema.stdout.split('\n').filter(Boolean);
    assert.ok(names.includes('table notes'), names.join(', '));
    assert.ok(names.includes('index idx_notes_updated_at'), names.join(', '));
  });
});

test('a quillmere.db that is not a database ends the start with the engine\'s message and keeps the file', async (t) => {
  const home = freshHome();
  t.after(() => home.remove());
  mkdirSync(home.dataDir, { recursive: true });
  const db = path.join(home.dataDir, 'quillmere.db');
  const garbage = 'these are notes in a plain text file, not an SQLite database\n'.repeat(40);
  writeFileSync(db, garbage);

  const program = startProgram(home.env);
  const timer = setTimeout(() => program.child.kill('SIGKILL'), 30000);
  const { code } = await program.exited;
  clearTimeout(timer);

  assert.notEqual(code, 0);
  assert.match(program.output.stderr, /file is not a database/);
  assert.equal(readFileSync(db, 'utf8'), garbage);
});
