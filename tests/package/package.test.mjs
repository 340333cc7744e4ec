// The Debian package as a person gets it: built from the build tree, holding
// only the program's files, passing the desktop's validators, installed with
// dpkg into a throw-away root, and the installed program started from / with a
// fresh home, showing its window and its note list. `make install` lays out
// the same files under any prefix.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { freshHome, root, runSync, startSession, visibleWindows, waitFor, withScreenshotOnFailure } from '../desktop/harness.mjs';
import { waitForCardTitles } from '../desktop/lib/page-helpers.mjs';

const buildDir = path.join(root, 'build', 'cmake');
const version = readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8').match(/project\(quillmere VERSION ([\d.]+)/)[1];
const arch = runSync('dpkg', ['--print-architecture']).stdout.trim();
const deb = path.join(root, 'build', `quillmere_${version}_${arch}.deb`);
const appId = 'app.quillmere.notes';
const iconSizes = [16, 32, 48, 64, 128, 256, 512];

// Every file the package installs, and nothing else: no build, test or npm files.
const expectedFiles = [
  'usr/bin/quillmere',
  'usr/share/quillmere/quillmere.gresource',
  `usr/share/applications/${appId}.desktop`,
  `usr/share/metainfo/${appId}.metainfo.xml`,
  'usr/share/man/man1/quillmere.1.gz',
  'usr/share/doc/quillmere/copyright',
  'usr/share/doc/quillmere/changelog.gz',
  ...iconSizes.map((n) => `usr/share/icons/hicolor/${n}x${n}/apps/${appId}.png`),
].sort();

const scratch = mkdtempSync(path.join(os.tmpdir(), 'quillmere-package-'));
const unpacked = path.join(scratch, 'unpacked');
after(() => rmSync(scratch, { recursive: true, force: true }));

function run(command, args, options = {}) {
  const result = runSync(command, args, { timeout: 120000, ...options });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}:\n${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

/** Files (not folders) under `dir`, relative to it, sorted. */
function filesUnder(dir) {
  return run('find', [dir, '-mindepth', '1', '-not', '-type', 'd', '-printf', '%P\\n']).split('\n').filter(Boolean).sort();
}

/** The keys of one group of a desktop entry. */
function desktopGroup(text, group) {
  const body = text.split(/^\[/m).find((part) => part.startsWith(`${group}]`)) ?? '';
  return Object.fromEntries(
    body
      .split('\n')
      .slice(1)
      .filter((line) => line.includes('='))
      .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]),
  );
}

before(() => {
  rmSync(deb, { force: true });
  run('cmake', ['--build', buildDir, '--target', 'package'], { timeout: 540000 });
  assert.ok(existsSync(deb), `${deb} was built`);
  run('dpkg-deb', ['-x', deb, unpacked]);
}, { timeout: 600000 });

test('the package holds the program, its pages, desktop entry, icons, metadata and manual page, and nothing else', () => {
  const listed = run('dpkg-deb', ['-c', deb])
    .split('\n')
    .filter((line) => line && !line.startsWith('d'))
    .map((line) => line.slice(line.indexOf('./') + 2))
    .sort();
  assert.deepEqual(listed, expectedFiles);

  const fields = run('dpkg-deb', ['-f', deb, 'Package', 'Version', 'Architecture', 'Depends']);
  assert.match(fields, /^Package: quillmere$/m);
  assert.match(fields, new RegExp(`^Version: ${version.replaceAll('.', '\\.')}$`, 'm'));
  assert.match(fields, new RegExp(`^Architecture: ${arch}$`, 'm'));
  // Found by dpkg-shlibdeps in the program's libraries, each with a lowest version.
  const depends = fields.match(/^Depends: (.*)$/m)?.[1] ?? '';
  for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsqlite3-0', 'libc6']) {
    assert.match(depends, new RegExp(`(^|, )${library.replaceAll('.', '\\.')} \\(>= [^)]+\\)`), depends);
  }
  // Every package named is a real one: this machine, which runs the program, has each.
  for (const name of depends.split(/,\s*/).map((d) => d.split(/[\s|]/)[0])) {
    const status = runSync('dpkg-query', ['-W', '-f=${Status}', name]).stdout;
    assert.match(status, /install ok installed/, `${name} of Depends is installed here`);
  }

  // The program is stripped, and the manual page is the one of data/, compressed.
  const sections = run('readelf', ['-S', '-W', path.join(unpacked, 'usr/bin/quillmere')]);
  assert.doesNotMatch(sections, /\.debug_info|\.symtab/);
  assert.equal(
    run('gzip', ['-dc', path.join(unpacked, 'usr/share/man/man1/quillmere.1.gz')]),
    readFileSync(path.join(root, 'data', 'quillmere.1'), 'utf8'),
  );

  // The page bundle holds the built pages and no source maps.
  const bundled = run('gresource', ['list', path.join(unpacked, 'usr/share/quillmere/quillmere.gresource')]).split('\n').filter(Boolean);
  for (const page of ['index.html', 'preview-note.html']) assert.ok(bundled.includes(`/app/quillmere/ui/${page}`), bundled.join(', '));
  assert.deepEqual(bundled.filter((name) => name.endsWith('.map')), []);
});

test('lintian finds no error and no warning in the package', () => {
  // --pedantic shows every tag; the informational and pedantic ones are reported, not failed on.
  const result = runSync('lintian', ['--pedantic', '--display-info', '--no-tag-display-limit', deb], { timeout: 300000 });
  const tags = result.stdout.split('\n').filter((line) => /^[A-Z]: /.test(line));
  if (tags.length) console.log(tags.join('\n'));
  assert.deepEqual(tags.filter((line) => /^[EW]: /.test(line)), [], result.stderr);
  assert.ok(result.status === 0 || tags.length > 0, `lintian ran: ${result.stderr}`);

  // The program's own licence, and every library the pages bundle, in the machine-readable form.
  const copyright = readFileSync(path.join(unpacked, 'usr/share/doc/quillmere/copyright'), 'utf8');
  assert.match(copyright, /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/$/m);
  for (const library of ['react', 'react-dom', 'prosemirror-view', '@tiptap/core']) {
    assert.ok(copyright.includes(`Files: ui/node_modules/${library}/*`), library);
  }
  // The maintainer is named in one place and signs the changelog.
  const maintainer = run('dpkg-deb', ['-f', deb, 'Maintainer']).trim();
  const changelog = run('gzip', ['-dc', path.join(unpacked, 'usr/share/doc/quillmere/changelog.gz')]);
  assert.match(changelog, new RegExp(`^quillmere \\(${version.replaceAll('.', '\\.')}\\) `));
  assert.ok(changelog.includes(` -- ${maintainer}  `), changelog);
});

test('the desktop entry and the AppStream metadata pass their validators and agree with each other', () => {
  const desktopFile = path.join(unpacked, `usr/share/applications/${appId}.desktop`);
  const metainfo = path.join(unpacked, `usr/share/metainfo/${appId}.metainfo.xml`);
  run('desktop-file-validate', [desktopFile]);
  run('appstreamcli', ['validate', '--no-net', metainfo]);

  const entry = desktopGroup(readFileSync(desktopFile, 'utf8'), 'Desktop Entry');
  assert.equal(entry.Exec, 'quillmere');
  assert.equal(entry.Icon, appId);
  assert.equal(desktopGroup(readFileSync(desktopFile, 'utf8'), 'Desktop Action toggle').Exec, 'quillmere --toggle');
  const xml = readFileSync(metainfo, 'utf8');
  assert.match(xml, new RegExp(`<id>${appId}</id>`));
  assert.match(xml, new RegExp(`<launchable type="desktop-id">${appId}\\.desktop</launchable>`));
  assert.match(xml, /<content_rating type="oars-1\.1"\/>/);
  // A new version needs its release in the metadata.
  assert.equal(xml.match(/<release version="([^"]+)"/)?.[1], version);
});

test('the icons are PNG files of each size showing the application icon', () => {
  for (const size of iconSizes) {
    const file = path.join(unpacked, `usr/share/icons/hicolor/${size}x${size}/apps/${appId}.png`);
    assert.match(run('identify', ['-format', '%m %w %h %A', file]), new RegExp(`^PNG ${size} ${size} (True|Blend)$`), file);
    // Spots of the picture, as fractions of its side: the clear corner, the grey tile, the white card.
    const pixel = (fx, fy) => {
      const at = `p{${Math.floor(fx * size)},${Math.floor(fy * size)}}`;
      return run('identify', ['-format', `%[fx:int(255*${at}.a)] %[fx:int(255*${at}.r)]`, file]).split(' ').map(Number);
    };
    assert.deepEqual(pixel(0, 0), [0, 0], `${size}: corner`);
    const [tileAlpha, tileRed] = pixel(0.5, 0.0625);
    assert.equal(tileAlpha, 255, `${size}: tile`);
    assert.ok(tileRed > 200 && tileRed < 250, `${size}: tile is grey (${tileRed})`);
    assert.deepEqual(pixel(0.25, 0.74), [255, 255], `${size}: card`);
  }
});

test('make install lays out the same files under PREFIX', () => {
  // What `make install PREFIX=...` runs once the build is done.
  const prefix = path.join(scratch, 'prefix');
  run('cmake', ['--install', buildDir, '--prefix', prefix, '--strip']);
  assert.deepEqual(
    filesUnder(prefix),
    expectedFiles.map((file) => file.replace(/^usr\//, '')),
  );
});

test('installed with dpkg into a throw-away root, the program starts from / and shows its window and note list', async (t) => {
  const dpkgRoot = path.join(scratch, 'root');
  for (const dir of ['info', 'updates', 'triggers']) mkdirSync(path.join(dpkgRoot, 'var/lib/dpkg', dir), { recursive: true });
  copyFileSync('/dev/null', path.join(dpkgRoot, 'var/lib/dpkg/status'));
  // The root has no libraries: the dependencies are this machine's (checked above).
  run('dpkg', [`--root=${dpkgRoot}`, '--force-depends', '--install', deb]);
  assert.match(run('dpkg-query', [`--root=${dpkgRoot}`, '-W', '-f=${Status} ${Version}', 'quillmere']), new RegExp(`install ok installed ${version}`));
  const program = path.join(dpkgRoot, 'usr/bin/quillmere');

  // A note written beforehand with the command-line harness, in a fresh home.
  const home = freshHome();
  t.after(() => home.remove());
  const invoke = (...args) => run(path.join(root, 'build', 'quillmere-invoke'), ['--data-dir', home.dataDir, ...args]);
  const { id } = JSON.parse(invoke('create_note'));
  invoke('save_note', JSON.stringify({ id, title: '装好以后的笔记', content: '<p>来自安装包</p>' }));

  // Away from the source tree: the program and WebKit's helpers start in /.
  process.chdir('/');
  const session = await startSession(home.env, { program });
  t.after(() => session.stop());
  const { driver } = session;

  await withScreenshotOnFailure(t, async () => {
    await waitForCardTitles(driver, ['装好以后的笔记']);
    assert.equal(await driver.getTitle(), 'Quillmere');
    const pid = session.programPid();
    assert.equal(readlinkSync(`/proc/${pid}/cwd`), '/');
    assert.equal(readlinkSync(`/proc/${pid}/exe`), program);
    // The pages come from the installed bundle, not the build tree.
    const maps = readFileSync(`/proc/${pid}/maps`, 'utf8');
    assert.ok(maps.includes(path.join(dpkgRoot, 'usr/share/quillmere/quillmere.gresource')), 'the installed bundle is mapped');
    assert.ok(!maps.includes(path.join(root, 'build')), 'nothing of the build tree is mapped');

    // The window the desktop entry names: its class is StartupWMClass.
    const [window] = await waitFor(() => (visibleWindows('Quillmere').length === 1 ? visibleWindows('Quillmere') : null), {
      message: 'the main window',
    });
    const wmClass = run('xprop', ['-id', window, 'WM_CLASS']).match(/= "([^"]*)", "([^"]*)"/);
    const entry = desktopGroup(readFileSync(path.join(dpkgRoot, `usr/share/applications/${appId}.desktop`), 'utf8'), 'Desktop Entry');
    assert.equal(wmClass?.[2], entry.StartupWMClass);

    // Launch at login names the installed program.
    const enabled = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.quillmere.postMessage({ kind: 'shell', name: 'autostart.enable', args: {} })
        .then(done, (e) => done({ thrown: String(e) }));`);
    assert.deepEqual(enabled, { ok: true, value: null });
    const autostart = readFileSync(path.join(home.env.XDG_CONFIG_HOME, 'autostart', 'Quillmere.desktop'), 'utf8');
    assert.match(autostart, new RegExp(`^Exec=${program.replace(/[.+]/g, '\\$&')}$`, 'm'));
  });

  await session.stop();
  // Removing the package takes every file it brought.
  run('dpkg', [`--root=${dpkgRoot}`, '--remove', 'quillmere']);
  const usr = path.join(dpkgRoot, 'usr');
  assert.deepEqual(existsSync(usr) ? filesUnder(usr) : [], []);
});

test('an installed program whose pages are missing ends at once and says which file it looked for', async () => {
  const prefix = path.join(scratch, 'no-pages');
  run('cmake', ['--install', buildDir, '--prefix', prefix]);
  const bundle = path.join(prefix, 'share/quillmere/quillmere.gresource');
  rmSync(bundle);
  const home = freshHome();
  try {
    const result = runSync(path.join(prefix, 'bin/quillmere'), [], { env: home.env, cwd: '/' });
    assert.equal(result.status, 1, result.stderr);
    assert.match(result.stderr, /^error while running Quillmere: cannot open the program's pages /m);
    assert.ok(result.stderr.includes(bundle), result.stderr);
    assert.ok(!existsSync(path.join(home.dataDir, 'quillmere.db')), 'no database was opened');
  } finally {
    home.remove();
  }
});
