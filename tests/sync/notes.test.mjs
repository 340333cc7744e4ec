// Notes carried between two machines by two real Syncthing instances on
// loopback. Each machine is a data folder driven through quillmere-invoke
// (set_sync_folder, sync_now, the note commands); each has its own sync folder,
// which its Syncthing keeps in step with the other's. No case may lose a word,
// and after every case both machines show the same notes.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Machine } from './lib/machine.mjs';
import { startPair, until } from './lib/syncthing.mjs';

const NAMES = { A: '甲机', B: '乙机' };
const COPY_MARK = '（冲突副本 · ';

/** A small PNG-like byte string; only its bytes matter to the store. */
const pictureBytes = (seed) => [137, 80, 78, 71, 13, 10, 26, 10, ...randomBytes(64 + seed)];
const sha256 = (bytes) => createHash('sha256').update(Buffer.from(bytes)).digest('hex');
const picture = (name) =>
  `<img class="editor-image" src="quillmere-image://${name}" alt="${name}" data-image-name="${name}">`;
const noteLink = (id, text) =>
  `<a class="editor-link" href="quillmere-note://${id}" data-link-kind="note">${text}</a>`;

/** Every file under `dir`, as paths relative to it. */
function filesUnder(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true })
    .map(String)
    .filter((name) => {
      // A temporary file may be renamed away between the listing and this look.
      try {
        return statSync(path.join(dir, name)).isFile();
      } catch {
        return false;
      }
    });
}

/** Moves the next local note number of `machine` 1,000 further on. */
function skipNoteNumbers(machine) {
  const sql = "UPDATE sqlite_sequence SET seq = seq + 1000 WHERE name = 'notes';";
  const done = spawnSync('sqlite3', [path.join(machine.dataDir, 'quillmere.db'), sql], { encoding: 'utf8' });
  assert.equal(done.status, 0, done.stderr);
}

describe('notes synced through two real Syncthing instances', { timeout: 900000 }, () => {
  let root;
  let pair;
  /** @type {Machine} */ let A;
  /** @type {Machine} */ let B;
  let ids;

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'quillmere-sync-'));
    pair = await startPair(root);
    A = new Machine('A', path.join(root, 'home-a'));
    B = new Machine('B', path.join(root, 'home-b'));
    for (const [machine, folder] of [
      [A, pair.folders.a],
      [B, pair.folders.b],
    ]) {
      const status = machine.invoke('set_sync_folder', { path: folder, deviceName: NAMES[machine.name] });
      assert.equal(status.enabled, true);
      assert.equal(status.folder, folder);
      assert.equal(status.deviceName, NAMES[machine.name]);
      assert.match(status.deviceId, /^[0-9a-f]{32}$/);
    }
    ids = { A: A.status().deviceId, B: B.status().deviceId };
    assert.notEqual(ids.A, ids.B);
  });

  after(async () => {
    await pair?.stop();
    if (root && !process.env.QUILLMERE_KEEP_SYNC_TESTS) rmSync(root, { recursive: true, force: true });
  });

  /**
   * Three passes of: each machine writes and reads its sync folder, then the
   * engines carry the files across. Merges made while reading are written in
   * the next pass and read by the other machine in the one after it.
   */
  async function exchange() {
    for (let pass = 0; pass < 3; pass += 1) {
      A.syncNow();
      B.syncNow();
      await pair.settle();
    }
    A.syncNow();
    B.syncNow();
  }

  function assertSameOnBoth(what) {
    assert.deepEqual(B.view(), A.view(), `${what}: both machines show the same notes`);
  }

  function assertWords(words, what) {
    for (const machine of [A, B]) {
      const text = machine.allText();
      for (const word of words) assert.ok(text.includes(word), `${what}: ${machine.name} has lost "${word}"`);
    }
  }

  const copiesOf = (machine, title) => machine.notes().filter((n) => n.title.startsWith(title + COPY_MARK));

  /** A's own file in B's sync folder for the note titled `title`. */
  function filesOnB(title) {
    const dir = path.join(pair.folders.b, 'quillmere', 'devices', ids.A, 'notes');
    return readdirSync(dir)
      .filter((name) => name.endsWith('.json') && !name.startsWith('.'))
      .map((name) => path.join(dir, name))
      .filter((file) => {
        try {
          return JSON.parse(readFileSync(file, 'utf8')).title === title;
        } catch {
          return false;
        }
      });
  }

  // Cases of one shape: something made on both machines and exchanged
  // (prepare), then a change on A and/or on B, while the folder is paused on
  // both sides when `apart`, then an exchange and the check.
  const cases = [
    {
      name: 'a note created on A is seen on B',
      onA: () => A.create('甲写的新笔记', '<p>在甲机上写下的第一段</p>'),
      check: () => assert.ok(B.byTitle('甲写的新笔记').content.includes('在甲机上写下的第一段')),
    },
    {
      name: 'an edit made on B is seen on A',
      prepare: () => A.create('乙来修改', '<p>原来的文字</p>'),
      onB: () => B.save(B.byTitle('乙来修改'), { content: '<p>乙机改过的文字</p>' }),
      check: () => {
        assert.ok(A.byTitle('乙来修改').content.includes('乙机改过的文字'));
        assert.equal(copiesOf(A, '乙来修改').length, 0);
      },
    },
    {
      name: 'the same paragraph edited on both while apart: both texts survive as the note and one copy',
      apart: true,
      prepare: () => A.create('两边都改', '<p>共同的开头</p>'),
      onA: () => A.save(A.byTitle('两边都改'), { content: '<p>甲机在分开时写的</p>' }),
      onB: () => B.save(B.byTitle('两边都改'), { content: '<p>乙机在分开时写的</p>' }),
      check: () => {
        assertWords(['甲机在分开时写的', '乙机在分开时写的'], 'overlapping edits');
        for (const machine of [A, B]) {
          const copies = copiesOf(machine, '两边都改');
          assert.equal(copies.length, 1, `${machine.name}: one conflict copy`);
          assert.match(copies[0].title, new RegExp(`（冲突副本 · (${NAMES.A}|${NAMES.B})）$`));
          // The copy links back to the note it was split from.
          const original = machine.byTitle('两边都改');
          assert.ok(copies[0].content.includes(`quillmere-note://${original.id}`), `${machine.name}: the copy links back`);
        }
      },
    },
    {
      name: 'different paragraphs edited on both while apart: merged into one note without a copy',
      apart: true,
      prepare: () => A.create('分段修改', '<p>第一段</p><p>第二段</p><p>第三段</p>'),
      onA: () => A.save(A.byTitle('分段修改'), { content: '<p>第一段（甲改）</p><p>第二段</p><p>第三段</p>' }),
      onB: () => B.save(B.byTitle('分段修改'), { content: '<p>第一段</p><p>第二段</p><p>第三段（乙改）</p>' }),
      check: () => {
        for (const machine of [A, B]) {
          const content = machine.byTitle('分段修改').content;
          assert.ok(content.includes('第一段（甲改）') && content.includes('第三段（乙改）'), `${machine.name}: ${content}`);
          assert.ok(content.includes('第二段'));
          assert.equal(copiesOf(machine, '分段修改').length, 0, `${machine.name}: no copy`);
        }
      },
    },
    {
      name: 'deleted on A while B edits it: the edit wins and the note is back on both',
      apart: true,
      prepare: () => A.create('删改相争', '<p>将被删除</p>'),
      onA: () => A.delete(A.byTitle('删改相争')),
      onB: () => B.save(B.byTitle('删改相争'), { content: '<p>乙机坚持要留下的修改</p>' }),
      check: () => {
        for (const machine of [A, B]) assert.ok(machine.byTitle('删改相争').content.includes('乙机坚持要留下的修改'));
      },
    },
    {
      name: 'a deletion with no edit against it reaches the other machine',
      prepare: () => A.create('确实删除', '<p>再见</p>'),
      onB: () => B.delete(B.byTitle('确实删除')),
      check: () => {
        for (const machine of [A, B]) assert.equal(machine.notes().filter((n) => n.title === '确实删除').length, 0);
      },
    },
    {
      name: 'pictures follow their note, and one picture added on both machines is stored once',
      apart: true,
      onA: (state) => {
        const own = pictureBytes(1);
        const shared = pictureBytes(2);
        Object.assign(state, { own, shared });
        const ownName = A.invoke('save_pasted_image', { bytes: own, extension: 'png' });
        const sharedName = A.invoke('save_pasted_image', { bytes: shared, extension: 'png' });
        A.create('甲的图片', `<p>图一</p>${picture(ownName)}<p>图二</p>${picture(sharedName)}`);
      },
      onB: (state) => {
        // The same bytes pasted on B while the machines are apart.
        const sharedName = B.invoke('save_pasted_image', { bytes: state.shared, extension: 'png' });
        B.create('乙的图片', `<p>同一张</p>${picture(sharedName)}`);
      },
      check: (state) => {
        for (const machine of [A, B]) {
          for (const [title, expected] of [
            ['甲的图片', [state.own, state.shared]],
            ['乙的图片', [state.shared]],
          ]) {
            const names = [...machine.byTitle(title).content.matchAll(/data-image-name="([^"]+)"/g)].map((m) => m[1]);
            assert.deepEqual(
              names.map((name) => sha256(machine.pictureBytes(name))),
              expected.map(sha256),
              `${machine.name}: the pictures of ${title}`,
            );
          }
        }
        for (const folder of [pair.folders.a, pair.folders.b]) {
          const pictures = filesUnder(path.join(folder, 'quillmere', 'pictures'));
          assert.equal(pictures.filter((name) => name.startsWith(sha256(state.shared))).length, 1, pictures.join(' '));
          assert.equal(pictures.filter((name) => name.includes('sync-conflict')).length, 0, pictures.join(' '));
        }
      },
    },
    {
      name: 'a note link opens the same note on the other machine',
      onA: () => {
        A.create('填充一', '<p>让两边的编号错开</p>');
        const target = A.create('链接目标', '<p>被链接的笔记</p>');
        A.create('链接来源', `<p>请看 ${noteLink(target.id, '链接目标')}</p>`);
      },
      // B's numbers run far ahead of A's, so a link copied unmapped would point elsewhere.
      onB: () => skipNoteNumbers(B),
      check: () => {
        for (const machine of [A, B]) {
          const source = machine.byTitle('链接来源');
          const linked = Number(/quillmere-note:\/\/(\d+)/.exec(source.content)?.[1]);
          assert.equal(linked, machine.byTitle('链接目标').id, `${machine.name}: ${source.content}`);
        }
        // Each machine numbers its notes itself: the link was mapped, not copied.
        assert.notEqual(A.byTitle('链接目标').id, B.byTitle('链接目标').id);
      },
    },
    {
      name: "B's clock a day fast: an edit made on A after B's is the one both keep",
      prepare: () => {
        A.create('时钟快一天', '<p>原文</p>');
      },
      onB: () => {
        B.clock = '+1d';
        B.save(B.byTitle('时钟快一天'), { content: '<p>乙机（时钟快）先改</p>' });
      },
      then: async () => {
        await exchange();
        assert.ok(A.byTitle('时钟快一天').content.includes('乙机（时钟快）先改'));
        // A has seen B's version: its edit follows it, whatever the clocks say.
        A.save(A.byTitle('时钟快一天'), { content: '<p>甲机看过之后再改</p>' });
      },
      check: () => {
        for (const machine of [A, B]) {
          assert.ok(machine.byTitle('时钟快一天').content.includes('甲机看过之后再改'), machine.name);
          assert.equal(copiesOf(machine, '时钟快一天').length, 0, `${machine.name}: no copy`);
        }
      },
    },
    {
      name: "B's clock a day fast and both edit while apart: both texts survive",
      apart: true,
      prepare: () => A.create('快钟冲突', '<p>原文</p>'),
      onA: () => A.save(A.byTitle('快钟冲突'), { content: '<p>甲机正常时钟</p>' }),
      onB: () => {
        B.clock = '+1d';
        B.save(B.byTitle('快钟冲突'), { content: '<p>乙机快一天</p>' });
      },
      check: () => assertWords(['甲机正常时钟', '乙机快一天'], 'skewed clocks'),
    },
    {
      // Whichever of the two versions the engine keeps under the file's own
      // name, the other as the conflict file, both are read.
      name: 'a .sync-conflict- file made by the engine is read as one more version',
      apart: true,
      prepare: () => A.create('引擎冲突文件', '<p>原文</p>'),
      onA: () => A.save(A.byTitle('引擎冲突文件'), { content: '<p>甲机的正式版本</p>' }),
      onB: () => {
        // A second writer of A's file (a copied data folder, a hand edit): the
        // engine keeps the older of the two as a .sync-conflict- file.
        const [file] = filesOnB('引擎冲突文件');
        assert.ok(file, "A's note file has reached B");
        const version = JSON.parse(readFileSync(file, 'utf8'));
        version.content = '<p>另一个写入者的版本</p>';
        version.vector[ids.A] = (version.vector[ids.A] ?? 0) + 1;
        version.stamp += 1000;
        writeFileSync(file, JSON.stringify(version));
      },
      check: () => {
        const conflictFiles = [pair.folders.a, pair.folders.b].flatMap((folder) =>
          filesUnder(path.join(folder, 'quillmere')).filter((name) => name.includes('.sync-conflict-')),
        );
        assert.ok(conflictFiles.length > 0, 'Syncthing made a conflict file');
        assertWords(['甲机的正式版本', '另一个写入者的版本'], 'a conflict file');
      },
    },
  ];

  for (const testCase of cases) {
    it(testCase.name, async () => {
      const state = {};
      try {
        if (testCase.prepare) {
          testCase.prepare(state);
          await exchange();
        }
        if (testCase.apart) await pair.partition();
        testCase.onA?.(state);
        testCase.onB?.(state);
        A.syncNow();
        B.syncNow();
        if (testCase.apart) await pair.heal();
        if (testCase.then) await testCase.then(state);
        await exchange();
        testCase.check(state);
        assertSameOnBoth(testCase.name);
      } finally {
        A.clock = null;
        B.clock = null;
      }
    });
  }

  it("a device folder deleted by hand deletes nothing on the other machine, and the owner's next save restores it", async () => {
    const before = { A: A.view(), B: B.view() };
    assert.ok(before.A.length >= 5);
    const removed = path.join(pair.folders.b, 'quillmere', 'devices', ids.A);
    assert.ok(existsSync(removed));
    rmSync(removed, { recursive: true, force: true });
    await exchange();
    assert.deepEqual(A.view(), before.A);
    assert.deepEqual(B.view(), before.B);

    A.save(A.byTitle('甲写的新笔记'), { content: '<p>设备文件夹被删之后的修改</p>' });
    await exchange();
    assert.ok(B.byTitle('甲写的新笔记').content.includes('设备文件夹被删之后的修改'));
    assert.equal(B.notes().length, before.B.length);
    assertSameOnBoth('after the device folder came back');
  });

  it('torn and garbage files in the sync folder are skipped, kept, and change nothing', async () => {
    const before = { A: A.view(), B: B.view() };
    const devices = path.join(pair.folders.b, 'quillmere', 'devices');
    const stranger = randomBytes(16).toString('hex');
    const [torn] = filesOnB('乙来修改');
    const tornText = readFileSync(torn, 'utf8').slice(0, 40);
    const garbage = {
      [path.join(devices, stranger, 'device.json')]: '{"name": "半个',
      [path.join(devices, stranger, 'notes', `${randomBytes(16).toString('hex')}.json`)]: '\u0000\u0001 not json {',
      [path.join(devices, stranger, 'notes', `${randomBytes(16).toString('hex')}.json`)]: '[1, 2, 3]',
      [path.join(devices, stranger, 'notes', `${randomBytes(16).toString('hex')}.json`)]: JSON.stringify({
        uid: '../../../escape',
        title: '逃出去',
        content: '<p>x</p>',
        deleted: false,
        vector: { [stranger]: 1 },
        stamp: Date.now(),
        format: 1,
      }),
    };
    for (const [file, text] of Object.entries(garbage)) {
      spawnSync('mkdir', ['-p', path.dirname(file)]);
      writeFileSync(file, text);
    }
    writeFileSync(torn, tornText);
    await pair.settle();
    for (const machine of [A, B]) {
      const answer = machine.tryInvoke('sync_now');
      assert.ok(answer.ok, `${machine.name}: sync_now ${answer.error}`);
    }
    await exchange();
    assert.deepEqual(A.view(), before.A);
    assert.deepEqual(B.view(), before.B);
    assert.equal(existsSync(path.join(root, 'escape.json')) || existsSync(path.join(pair.folders.b, 'escape.json')), false);
    for (const [file, text] of Object.entries(garbage)) assert.equal(readFileSync(file, 'utf8'), text, 'left as it was');

    // The note whose file was torn still travels once it is saved again.
    A.save(A.byTitle('乙来修改'), { content: '<p>撕裂之后又写了一次</p>' });
    await exchange();
    assert.ok(B.byTitle('乙来修改').content.includes('撕裂之后又写了一次'));
  });

  it('1,000 notes reach the other machine on their first sync, even after a writer killed half way', async () => {
    const count = 1000;
    const before = B.notes().length;
    // A store that already holds many notes when it starts to sync them: the
    // rows go in as the store writes them, in one transaction.
    const now = new Date().toISOString().replace('Z', '+00:00');
    const rows = Array.from({ length: count }, (_, i) => `('批量 ${i}', '<p>第 ${i} 条的正文</p>', '${now}', '${now}')`);
    const sql = `BEGIN; INSERT INTO notes (title, content, created_at, updated_at) VALUES ${rows.join(',')}; COMMIT;`;
    const inserted = spawnSync('sqlite3', [path.join(A.dataDir, 'quillmere.db')], { input: sql, encoding: 'utf8' });
    assert.equal(inserted.status, 0, inserted.stderr);

    // A pass killed with SIGKILL while it writes the files: no note file under
    // its final name is left half written.
    const notesDir = path.join(pair.folders.a, 'quillmere', 'devices', ids.A, 'notes');
    const already = filesUnder(notesDir).length;
    const writer = A.spawnInvoke('sync_now');
    const exited = new Promise((resolve) => writer.once('exit', resolve));
    await until(() => filesUnder(notesDir).length >= already + 50 || writer.exitCode !== null, {
      timeout: 60000,
      interval: 5,
      what: 'the writer to be half way',
    });
    const killedHalfWay = writer.exitCode === null;
    writer.kill('SIGKILL');
    await exited;
    for (const name of filesUnder(notesDir).filter((n) => !path.basename(n).startsWith('.'))) {
      const text = readFileSync(path.join(notesDir, name), 'utf8');
      assert.doesNotThrow(() => JSON.parse(text), `${name} is whole`);
    }
    const integrity = spawnSync('sqlite3', [path.join(A.dataDir, 'quillmere.db'), 'PRAGMA integrity_check;'], {
      encoding: 'utf8',
    });
    assert.equal(integrity.stdout.trim(), 'ok');

    const started = Date.now();
    const written = A.syncNow();
    assert.deepEqual(written.errors, []);
    await pair.settle(120000);
    const imported = B.syncNow();
    console.log(
      `first sync of ${count} notes: killed half way ${killedHalfWay}; A wrote ${written.written}, ` +
        `B imported ${imported.imported}; ${Date.now() - started} ms from A's pass to B's import`,
    );
    const titles = new Set(B.notes().map((n) => n.title));
    assert.equal(B.notes().length, before + count);
    for (let i = 0; i < count; i += 1) assert.ok(titles.has(`批量 ${i}`), `批量 ${i} on B`);
    assert.equal(filesUnder(notesDir).filter((n) => path.basename(n).startsWith('.quillmere-tmp-')).length, 0);
    await exchange();
    assertSameOnBoth('after the first sync of many notes');
  });

  it('the status and the status line name the folder, the machine, the last exchange and the other machine', () => {
    for (const [machine, folder, other] of [
      [A, pair.folders.a, B],
      [B, pair.folders.b, A],
    ]) {
      const status = machine.status();
      assert.equal(status.enabled, true);
      assert.equal(status.folder, folder);
      assert.equal(status.deviceName, NAMES[machine.name]);
      assert.equal(status.deviceId, ids[machine.name]);
      assert.notEqual(status.deviceId, ids[other.name]);
      assert.ok(status.otherDevices >= 1, `${machine.name}: ${status.otherDevices} other machines`);
      assert.equal(typeof status.lastExchange, 'number');
      assert.ok(Math.abs(status.lastExchange - Date.now()) < 3600000, 'the last exchange is a time of today');
      assert.equal(status.engineDetected, true, 'the folder carries the engine marker');
      const line = machine.syncStatusLine();
      assert.equal(line.status, 0, line.stderr);
      assert.ok(line.stdout.includes(folder) && line.stdout.includes(NAMES[machine.name]), line.stdout);
    }
  });

  it('stopping sync keeps every note and leaves the folder as it is', async () => {
    const notes = A.view();
    const files = filesUnder(pair.folders.a).sort();
    const status = A.invoke('set_sync_folder', { path: null });
    assert.equal(status.enabled, false);
    assert.equal(status.folder, null);
    assert.deepEqual(A.view(), notes);
    assert.deepEqual(filesUnder(pair.folders.a).sort(), files);
    const refused = A.tryInvoke('sync_now');
    assert.equal(refused.ok, false);
    assert.equal(refused.error, '未设置同步');
    const line = A.syncStatusLine();
    assert.equal(line.status, 0, line.stderr);
    assert.equal(line.stdout.trim(), '未设置同步');
  });
});

describe('choosing a sync folder', { timeout: 120000 }, () => {
  it('refuses a folder that is missing or not a folder, in words, and changes nothing', () => {
    const home = mkdtempSync(path.join(os.tmpdir(), 'quillmere-sync-choice-'));
    try {
      const C = new Machine('C', home);
      const note = C.create('本机笔记', '<p>不受影响</p>');
      const file = path.join(home, 'a-file');
      writeFileSync(file, 'x');
      for (const target of [path.join(home, 'missing'), file, '']) {
        const answer = C.tryInvoke('set_sync_folder', { path: target, deviceName: '丙机' });
        assert.equal(answer.ok, false, `${target} accepted`);
        assert.match(answer.error, /[\u4e00-\u9fff]/, `${target}: ${answer.error}`);
        assert.equal(C.status().enabled, false);
      }
      assert.deepEqual(C.notes(), [note]);
      assert.equal(C.tryInvoke('sync_now').error, '未设置同步');

      // A folder that no sync engine marks is accepted, and said so.
      const plain = path.join(home, 'plain');
      spawnSync('mkdir', [plain]);
      const status = C.invoke('set_sync_folder', { path: plain });
      assert.equal(status.enabled, true);
      assert.equal(status.engineDetected, false);
      assert.equal(status.deviceName, os.hostname(), 'the host name is the machine name by default');
      assert.deepEqual(C.syncNow().errors, []);
      const own = path.join(plain, 'quillmere', 'devices', status.deviceId, 'notes');
      assert.equal(filesUnder(own).filter((name) => name.endsWith('.json')).length, 1, 'the note written');
      assert.deepEqual(C.notes().map((n) => n.title), ['本机笔记']);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
