// Damaged and foreign files in the data folder, met at start-up or by a
// command: what is not the program's is refused and left exactly as it was,
// what is damaged stops nothing that can go on, and a link in the pictures
// folder is never followed.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import test from 'node:test';

import { freshHome, sleep, startProgram, startSession, visibleWindows, waitFor, windowGeometry } from '../desktop/harness.mjs';
import { cards, waitForMainPage } from '../desktop/lib/page-helpers.mjs';
import { digest, figure, integrity, invoke, invokeOk, scratch, sqlite } from './lib.mjs';

const dbOf = (home) => path.join(home.dataDir, 'quillmere.db');

/**
 * Starts the program on `home` and waits for it to end by itself: up to 30 s,
 * or 5 s once its main window shows. Answers { refused, code, signal, stderr };
 * a program still running then is stopped.
 */
async function startExpectingRefusal(home) {
  const program = startProgram(home.env);
  const shown = waitFor(() => visibleWindows('Quillmere').length > 0, { message: 'the main window', timeout: 30000 })
    .then(() => sleep(5000))
    .catch(() => {});
  const ended = await Promise.race([program.exited, shown.then(() => null)]);
  if (ended === null) {
    await program.stop();
    return { refused: false, code: null, signal: null, stderr: program.output.stderr };
  }
  return { refused: ended.code !== 0 || ended.signal !== null, code: ended.code, signal: ended.signal, stderr: program.output.stderr };
}

/** A store made by the program's own commands, with `count` notes of some length. */
function storeWithNotes(home, count) {
  for (let i = 1; i <= count; i++) {
    const note = invokeOk(home.dataDir, 'create_note');
    invokeOk(home.dataDir, 'save_note', { id: note.id, title: `note ${i}`, content: `<p>${`body ${i} `.repeat(300)}</p>` });
  }
}

const FOREIGN = [
  {
    name: "another program's database",
    make(file) {
      sqlite(file, "CREATE TABLE people(name TEXT, age INTEGER); INSERT INTO people VALUES ('ada', 36), ('alan', 41);");
    },
  },
  {
    name: 'a notes table of another shape',
    make(file) {
      sqlite(file, "CREATE TABLE notes(id INTEGER PRIMARY KEY, body BLOB, tags TEXT); INSERT INTO notes VALUES (1, x'00ff', 'a,b');");
    },
  },
  {
    name: 'a file that is no database',
    make(file) {
      writeFileSync(file, 'these are my own notes, in plain text\n'.repeat(200));
    },
  },
  {
    name: 'a database with a damaged page',
    make(file, home) {
      storeWithNotes(home, 40);
      // A page in the middle of the notes' own pages (a damaged page of the
      // search tables is built anew instead), written over with noise.
      const pages = sqlite(file, "SELECT pageno FROM dbstat WHERE name = 'notes' ORDER BY pageno;").split('\n');
      const page = Number(pages[Math.floor(pages.length / 2)]);
      const bytes = readFileSync(file);
      const pageSize = bytes.readUInt16BE(16) === 1 ? 65536 : bytes.readUInt16BE(16);
      randomBytes(pageSize).copy(bytes, (page - 1) * pageSize);
      writeFileSync(file, bytes);
      // sqlite3 itself may stop on the damage: that is found too.
      const found = (() => {
        try {
          return sqlite(file, 'PRAGMA quick_check;');
        } catch (error) {
          return error.message;
        }
      })();
      assert.notEqual(found, 'ok', 'the damage is one that quick_check finds');
    },
  },
];

test('a foreign or damaged database is refused at start and left byte for byte as it was', async (t) => {
  const faults = [];
  const rows = [];
  for (const kind of FOREIGN) {
    const home = freshHome();
    try {
      mkdirSync(home.dataDir, { recursive: true });
      const file = dbOf(home);
      kind.make(file, home);
      const before = digest(file);
      const start = await startExpectingRefusal(home);
      const after = digest(file);
      const message = start.stderr.trim().split('\n').filter(Boolean).pop() ?? '';
      rows.push(`${kind.name}: ${start.refused ? `refused (${JSON.stringify(message)})` : 'NOT refused'}, file ${after === before ? 'unchanged' : 'CHANGED'}`);
      t.diagnostic(`${kind.name}: exit ${start.code ?? start.signal}, stderr ${JSON.stringify(start.stderr.trim())}`);
      if (!start.refused) faults.push(`${kind.name}: the program started on it`);
      else if (message === '') faults.push(`${kind.name}: refused without a message`);
      if (after !== before) faults.push(`${kind.name}: the file was modified`);
      if (existsSync(`${file}-wal`) && readFileSync(`${file}-wal`).length > 0) faults.push(`${kind.name}: a write-ahead log was written beside it`);
    } finally {
      home.remove();
    }
  }
  figure(`corrupt files at start: ${rows.join('; ')}; faults ${faults.length}`);
  assert.deepEqual(faults, [], faults.join('\n'));
});

test('a row that cannot be read leaves every other note in the list', async (t) => {
  const home = freshHome();
  t.after(home.remove);
  for (const title of ['first', 'blob title', 'bad text title', 'fourth']) {
    const note = invokeOk(home.dataDir, 'create_note');
    invokeOk(home.dataDir, 'save_note', { id: note.id, title, content: `<p>${title}</p>` });
  }
  sqlite(dbOf(home), "UPDATE notes SET title = x'ff00fe' WHERE id = 2; UPDATE notes SET title = CAST(x'ff61' AS TEXT) WHERE id = 3;");

  const listed = invoke(home.dataDir, 'list_notes');
  const listedTitles = listed.status === 0 ? listed.value.map((note) => note.title) : [];
  const session = await startSession(home.env);
  let shown = [];
  try {
    await waitForMainPage(session.driver);
    shown = await waitFor(async () => {
      const titles = (await cards(session.driver)).map((card) => card.title);
      return titles.includes('first') && titles.includes('fourth') ? titles : null;
    }, { message: 'the readable notes in the list', timeout: 15000 }).catch(async () => (await cards(session.driver)).map((card) => card.title));
  } finally {
    await session.stop();
  }
  figure(
    `a row with a title that is not text: list_notes ${listed.status === 0 ? `answers ${listedTitles.length} notes` : `fails (${listed.error})`}, ` +
      `the window lists ${JSON.stringify(shown)}`,
  );
  assert.equal(listed.status, 0, `list_notes fails: ${listed.error}`);
  for (const title of ['first', 'fourth']) {
    assert.ok(listedTitles.includes(title), `list_notes keeps "${title}": ${JSON.stringify(listedTitles)}`);
    assert.ok(shown.includes(title), `the window lists "${title}": ${JSON.stringify(shown)}`);
  }
  assert.equal(integrity(dbOf(home)), 'ok');
});

/** Starts the program on `home`; answers the main window's settled geometry, or null when it never showed. */
async function mainWindowGeometry(home) {
  const program = startProgram(home.env);
  try {
    const id = await waitFor(() => (!program.alive() ? 'ended' : visibleWindows('Quillmere')[0]), {
      message: 'the main window',
      timeout: 30000,
    }).catch(() => null);
    if (!id || id === 'ended') return { geometry: null, stderr: program.output.stderr };
    // The window is placed once it is mapped; read it until two reads agree.
    let last = null;
    const geometry = await waitFor(
      async () => {
        const now = windowGeometry(id);
        const same = last && now && JSON.stringify(now) === JSON.stringify(last);
        last = now;
        if (!same) await sleep(400);
        return same ? now : null;
      },
      { message: 'the window to settle', timeout: 10000 },
    ).catch(() => last);
    return { geometry, alive: program.alive(), stderr: program.output.stderr };
  } finally {
    await program.stop();
  }
}

const WINDOW_STATES = [
  { name: 'a folder', make: (file) => mkdirSync(file) },
  {
    name: 'unreadable',
    make(file) {
      // Root reads any file whatever its mode; a link to itself cannot be opened by anyone.
      if (process.getuid?.() === 0) symlinkSync(path.basename(file), file);
      else writeFileSync(file, '{"x":1,"y":2,"width":600,"height":700,"maximized":false}', { mode: 0o000 });
    },
  },
  { name: 'garbage bytes', make: (file) => writeFileSync(file, randomBytes(300)) },
  { name: 'JSON of another shape', make: (file) => writeFileSync(file, '{"x":"left","width":[1],"height":null}') },
];

test('a window-state.json that cannot be used gives the default geometry and the start goes on', async () => {
  const fresh = freshHome();
  const reference = await mainWindowGeometry(fresh).finally(fresh.remove);
  assert.ok(reference.geometry, `the program shows its window on a fresh home: ${reference.stderr}`);
  const faults = [];
  const rows = [];
  for (const state of WINDOW_STATES) {
    const home = freshHome();
    try {
      mkdirSync(home.dataDir, { recursive: true });
      state.make(path.join(home.dataDir, 'window-state.json'));
      const seen = await mainWindowGeometry(home);
      const same = seen.geometry && JSON.stringify(seen.geometry) === JSON.stringify(reference.geometry);
      rows.push(`${state.name}: ${seen.geometry ? (same ? 'default geometry' : `geometry ${JSON.stringify(seen.geometry)}`) : 'NO window'}`);
      if (!seen.geometry) faults.push(`${state.name}: the start stopped: ${seen.stderr.trim()}`);
      else if (!same) faults.push(`${state.name}: geometry ${JSON.stringify(seen.geometry)}, default ${JSON.stringify(reference.geometry)}`);
    } finally {
      home.remove();
    }
  }
  figure(`window-state.json: ${rows.join('; ')}; faults ${faults.length}`);
  assert.deepEqual(faults, [], faults.join('\n'));
});

test('a link in the pictures folder is never followed', () => {
  const work = scratch();
  try {
    const dataDir = path.join(work.dir, 'data');
    const real = invokeOk(dataDir, 'save_pasted_image', { bytes: [...Buffer.from('real picture')], extension: 'png' });
    const images = path.join(dataDir, 'images');
    const secret = path.join(work.dir, 'outside.txt');
    writeFileSync(secret, 'a file outside the pictures folder');
    symlinkSync(secret, path.join(images, 'outside.png'));
    symlinkSync(real, path.join(images, 'inside.png'));

    const sane = invoke(dataDir, 'resolve_pasted_image', { filename: real });
    assert.equal(sane.status, 0, `a real picture still resolves: ${sane.error}`);

    const faults = [];
    const rows = [];
    const secretBase64 = readFileSync(secret).toString('base64');
    for (const link of ['outside.png', 'inside.png']) {
      const resolved = invoke(dataDir, 'resolve_pasted_image', { filename: link });
      const target = path.join(work.dir, `exported-${link}`);
      const exported = invoke(dataDir, 'export_pasted_image', { filename: link, targetPath: target });
      const located = invoke(dataDir, 'resolve_pasted_image_path', { filename: link });
      rows.push(
        `${link}: resolve ${resolved.status === 0 ? 'SERVED' : 'refused'}, export ${existsSync(target) ? 'COPIED' : 'refused'}, ` +
          `path ${located.status === 0 ? 'answered' : 'refused'}`,
      );
      if (resolved.status === 0) faults.push(`${link}: resolve_pasted_image served a link${resolved.value.includes(secretBase64) ? ' to a file outside' : ''}`);
      if (existsSync(target)) faults.push(`${link}: export_pasted_image copied through a link`);
    }
    figure(`links in the pictures folder: ${rows.join('; ')}; faults ${faults.length}`);
    assert.deepEqual(faults, [], faults.join('\n'));
  } finally {
    work.remove();
  }
});
