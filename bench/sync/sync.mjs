// Sync figures with two real Syncthing instances on loopback (figures only,
// nothing passes or fails on a number):
//  - a save on A to the note readable on B: A's save and its file written,
//    Syncthing carrying the file (its own watcher delay printed apart), B's
//    import, and the whole;
//  - the first sync of 1,000 and 10,000 notes: A's pass writing them, the
//    carrying, B's pass reading them, each as wall and CPU milliseconds;
//  - the program idle for IDLE_S seconds (30) with sync off and with it on, as
//    CPU milliseconds of its whole process tree.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Machine, invokeBinary } from '../../tests/sync/lib/machine.mjs';
import { startPair, until } from '../../tests/sync/lib/syncthing.mjs';
import { freshHome, startProgram, startSessionBus, sleep } from '../../tests/desktop/harness.mjs';

const WATCH_DELAY_S = 1;
const idleSeconds = Number(process.env.IDLE_S ?? 30);
const sizes = (process.env.SYNC_SIZES ?? '1000,10000').split(',').map(Number);

/** Runs quillmere-invoke for `machine`; answers its JSON and the wall and CPU milliseconds. */
function timedInvoke(machine, command, args = {}) {
  const script = 'TIMEFORMAT="%R %U %S"; { time "$@" >"$OUT" ; } 2>"$TIMES"';
  const out = path.join(machine.home, 'timed-out.json');
  const times = path.join(machine.home, 'timed-times');
  const done = spawnSync('bash', ['-c', script, 'timed', invokeBinary, '--data-dir', machine.dataDir, command, JSON.stringify(args)], {
    env: { ...machine.env, OUT: out, TIMES: times },
    encoding: 'utf8',
    timeout: 600000,
  });
  const lines = readFileSync(times, 'utf8').trim().split('\n');
  if (done.status !== 0) throw new Error(`${command} failed: ${lines.slice(0, -1).join('\n')}`);
  const [wall, user, system] = lines.at(-1).split(' ').map(Number);
  return { value: JSON.parse(readFileSync(out, 'utf8')), wall: Math.round(wall * 1000), cpu: Math.round((user + system) * 1000) };
}

function insertNotes(machine, count, prefix) {
  const now = new Date().toISOString().replace('Z', '+00:00');
  const rows = Array.from({ length: count }, (_, i) => `('${prefix} ${i}', '<p>${prefix} 第 ${i} 条，一段不长的正文。</p>', '${now}', '${now}')`);
  const sql = `BEGIN; INSERT INTO notes (title, content, created_at, updated_at) VALUES ${rows.join(',')}; COMMIT;`;
  const done = spawnSync('sqlite3', [path.join(machine.dataDir, 'quillmere.db')], { input: sql, encoding: 'utf8' });
  if (done.status !== 0) throw new Error(done.stderr);
}

const countFiles = (dir) => (existsSync(dir) ? readdirSync(dir).filter((n) => n.endsWith('.json') && !n.startsWith('.')).length : 0);

async function withPair(body) {
  const root = mkdtempSync(path.join(os.tmpdir(), 'quillmere-bench-sync-'));
  let pair;
  try {
    pair = await startPair(root);
    const A = new Machine('A', path.join(root, 'home-a'));
    const B = new Machine('B', path.join(root, 'home-b'));
    A.invoke('set_sync_folder', { path: pair.folders.a, deviceName: 'A' });
    B.invoke('set_sync_folder', { path: pair.folders.b, deviceName: 'B' });
    return await body({ pair, A, B });
  } finally {
    await pair?.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

async function saveToOtherMachine() {
  await withPair(async ({ pair, A, B }) => {
    const note = A.create('往返', '<p>起点</p>');
    A.syncNow();
    await pair.settle();
    B.syncNow();
    const deviceA = A.status().deviceId;
    const figures = [];
    for (let run = 0; run < 5; run += 1) {
      const text = `第 ${run} 次保存`;
      const start = Date.now();
      const saved = timedInvoke(A, 'save_note', { id: note.id, title: note.title, content: `<p>${text}</p>` });
      const wrote = timedInvoke(A, 'sync_now');
      const written = Date.now();
      const notesOnB = path.join(pair.folders.b, 'quillmere', 'devices', deviceA, 'notes');
      await until(
        () =>
          readdirSync(notesOnB)
            .filter((n) => n.endsWith('.json') && !n.startsWith('.'))
            .some((n) => readFileSync(path.join(notesOnB, n), 'utf8').includes(text)),
        { timeout: 60000, interval: 20, what: 'the file on B' },
      );
      const carried = Date.now();
      const imported = timedInvoke(B, 'sync_now');
      const shown = B.notes().some((n) => n.content.includes(text));
      figures.push({
        save: saved.wall,
        write: wrote.wall,
        carry: carried - written,
        import: imported.wall,
        total: Date.now() - start,
        shown,
      });
    }
    console.log(`save on A to the note read on B (Syncthing watcher delay ${WATCH_DELAY_S} s, part of "carry")`);
    console.log('run  save_ms  write_ms  carry_ms  import_ms  total_ms  on_B');
    figures.forEach((f, i) =>
      console.log(
        `${String(i + 1).padStart(3)} ${String(f.save).padStart(8)} ${String(f.write).padStart(9)} ${String(f.carry).padStart(9)} ${String(f.import).padStart(10)} ${String(f.total).padStart(9)}  ${f.shown}`,
      ),
    );
  });
}

async function firstSync(count) {
  await withPair(async ({ pair, A, B }) => {
    insertNotes(A, count, `批量${count}`);
    const deviceA = A.status().deviceId;
    const wrote = timedInvoke(A, 'sync_now');
    const start = Date.now();
    const notesOnB = path.join(pair.folders.b, 'quillmere', 'devices', deviceA, 'notes');
    await pair.settle(600000);
    await until(() => countFiles(notesOnB) >= count, { timeout: 600000, interval: 200, what: `${count} files on B` });
    const carry = Date.now() - start;
    const read = timedInvoke(B, 'sync_now');
    const onB = B.notes().length;
    console.log(
      `first sync of ${count} notes: A writes ${wrote.wall} ms (CPU ${wrote.cpu} ms, written ${wrote.value.written}); ` +
        `Syncthing carries ${carry} ms; B reads ${read.wall} ms (CPU ${read.cpu} ms, imported ${read.value.imported}); B holds ${onB} notes`,
    );
  });
}

/** CPU milliseconds used so far by `pid` and its descendants. */
function treeCpuMs(pid) {
  const ticks = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;
  let total = 0;
  const visit = (p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += Number(fields[11]) + Number(fields[12]);
    } catch {
      return;
    }
    const children = spawnSync('pgrep', ['-P', String(p)], { encoding: 'utf8' }).stdout.split(/\s+/).filter(Boolean);
    for (const child of children) visit(child);
  };
  visit(pid);
  return Math.round((total * 1000) / ticks);
}

async function idleCpu(withSync) {
  const home = freshHome();
  const bus = startSessionBus();
  const folder = path.join(home.home, 'Sync');
  let program;
  try {
    // The same 1,000 notes either way; only the sync folder differs.
    const machine = new Machine('idle', home.home);
    machine.notes();
    insertNotes(machine, 1000, '空闲');
    if (withSync) {
      spawnSync('mkdir', ['-p', folder]);
      machine.invoke('set_sync_folder', { path: folder, deviceName: 'idle' });
      machine.syncNow();
    }
    program = startProgram({ ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address });
    // Start-up and the first exchange settle before the measured stretch.
    await sleep(10000);
    const before = treeCpuMs(program.child.pid);
    await sleep(idleSeconds * 1000);
    const used = treeCpuMs(program.child.pid) - before;
    console.log(`idle ${idleSeconds} s, sync ${withSync ? 'on ' : 'off'}: ${used} ms CPU (program and its web processes)`);
  } finally {
    await program?.stop();
    bus.stop();
    home.remove();
  }
}

const parts = (process.env.SYNC_BENCH ?? 'save,first,idle').split(',');
if (parts.includes('save')) await saveToOtherMachine();
if (parts.includes('first')) for (const count of sizes) await firstSync(count);
if (parts.includes('idle')) {
  await idleCpu(false);
  await idleCpu(true);
}
