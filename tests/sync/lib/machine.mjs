// One "machine" of the sync tests: a data folder driven through
// build/quillmere-invoke, optionally with its clock shifted by libfaketime.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const invokeBinary = path.join(root, 'build', 'quillmere-invoke');
export const programBinary = path.join(root, 'build', 'quillmere');

export class Machine {
  /** `home` is a temporary folder of its own; the data folder lives inside it. */
  constructor(name, home) {
    this.name = name;
    this.home = home;
    // The program's own place for its data under this home, so that
    // `quillmere --sync-status` reads the same folder as the commands.
    this.dataDir = path.join(home, '.local', 'share', 'app.quillmere.notes');
    mkdirSync(this.dataDir, { recursive: true });
    this.env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: home,
      XDG_DATA_HOME: path.join(home, '.local', 'share'),
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
    };
    /** A libfaketime offset such as "+1d" for every following call, or null. */
    this.clock = null;
  }

  command(binary, args) {
    return this.clock ? ['faketime', ['-f', this.clock, binary, ...args]] : [binary, args];
  }

  /** Runs a command; resolves to { ok, value } or { ok: false, error } (the program's message). */
  tryInvoke(command, args = {}) {
    const [file, argv] = this.command(invokeBinary, ['--data-dir', this.dataDir, command, '-']);
    const result = spawnSync(file, argv, {
      env: this.env,
      input: JSON.stringify(args),
      encoding: 'utf8',
      timeout: 120000,
      maxBuffer: 256 * 1024 * 1024,
    });
    if (result.error) throw result.error;
    if (result.status !== 0) return { ok: false, error: result.stderr.trim(), status: result.status };
    return { ok: true, value: JSON.parse(result.stdout) };
  }

  invoke(command, args = {}) {
    const answer = this.tryInvoke(command, args);
    if (!answer.ok) throw new Error(`${this.name}: ${command} failed: ${answer.error}`);
    return answer.value;
  }

  /** The command started in the background, for a test that kills it half way. */
  spawnInvoke(command, args = {}) {
    const [file, argv] = this.command(invokeBinary, ['--data-dir', this.dataDir, command, JSON.stringify(args)]);
    return spawn(file, argv, { env: this.env, stdio: 'ignore' });
  }

  /** `quillmere --sync-status` on this data folder, without a display. */
  syncStatusLine() {
    const [file, argv] = this.command(programBinary, ['--sync-status']);
    return spawnSync(file, argv, {
      env: this.env,
      encoding: 'utf8',
      timeout: 60000,
    });
  }

  notes() {
    return this.invoke('list_notes', { query: null });
  }

  create(title, content) {
    const { id } = this.invoke('create_note');
    return this.invoke('save_note', { id, title, content });
  }

  save(note, changes) {
    return this.invoke('save_note', { id: note.id, title: note.title, content: note.content, ...changes });
  }

  delete(note) {
    return this.invoke('delete_note', { id: note.id });
  }

  /** The one note titled `title`; throws when there is none or several. */
  byTitle(title) {
    const found = this.notes().filter((n) => n.title === title);
    if (found.length !== 1) throw new Error(`${this.name} has ${found.length} notes titled ${title}`);
    return found[0];
  }

  syncNow() {
    return this.invoke('sync_now');
  }

  status() {
    return this.invoke('get_sync_status');
  }

  /** The bytes behind a picture name of this machine's store. */
  pictureBytes(name) {
    return readFileSync(this.invoke('resolve_pasted_image_path', { filename: name }));
  }

  /**
   * The notes as a person sees them, independent of this machine's local
   * numbers and picture names: a note link names its target's title, a picture
   * its content hash. Sorted, so two machines can be compared whole.
   */
  view() {
    const notes = this.notes();
    const titles = new Map(notes.map((n) => [n.id, n.title]));
    const hashes = new Map();
    const hash = (name) => {
      if (!hashes.has(name)) {
        let text;
        try {
          text = createHash('sha256').update(this.pictureBytes(name)).digest('hex');
        } catch {
          text = 'missing';
        }
        hashes.set(name, text);
      }
      return hashes.get(name);
    };
    const portable = (content) =>
      content
        .replace(/quillmere-note:\/\/(\d+)/g, (_, id) => `note:${titles.get(Number(id)) ?? `?${id}`}`)
        .replace(/<img\b[^>]*>/g, (tag) => {
          const name = /data-image-name="([^"]+)"/.exec(tag)?.[1];
          return name ? `<img picture="${hash(name)}">` : tag;
        });
    return notes.map((n) => ({ title: n.title, content: portable(n.content) })).sort((x, y) =>
      x.title === y.title ? x.content.localeCompare(y.content) : x.title.localeCompare(y.title),
    );
  }

  /** Every title and content of this machine, as one text to search for words. */
  allText() {
    return this.notes()
      .map((n) => `${n.title}\n${n.content}`)
      .join('\n');
  }
}
