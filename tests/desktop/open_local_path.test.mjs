// Opening a local path in the real program: the answer comes as soon as the
// opener has started, and the program keeps answering while the opener runs;
// an executable is shown in the file manager instead of being run.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { freshHome, openSession, postFromPage, withScreenshotOnFailure } from './harness.mjs';

/** A stand-in opener first on the program's PATH: it records its argument, then waits for `release`. */
function slowOpener(home) {
  const bin = path.join(home.home, 'bin');
  mkdirSync(bin, { recursive: true });
  const started = path.join(home.home, 'opener-started');
  const release = path.join(home.home, 'opener-release');
  const finished = path.join(home.home, 'opener-finished');
  writeFileSync(
    path.join(bin, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${started}'\n` +
      `i=0; while [ ! -e '${release}' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\ntouch '${finished}'\n`,
  );
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  home.env.PATH = `${bin}:${home.env.PATH}`;
  return { started, release, finished };
}

test('open_local_path answers while the opener still runs, and the program keeps answering', async (t) => {
  const home = freshHome();
  const opener = slowOpener(home);
  const { driver } = await openSession(t, { home });
  await withScreenshotOnFailure(t, async () => {
    const target = path.join(home.home, 'report.txt');
    writeFileSync(target, 'text');
    const opened = await postFromPage(driver, { kind: 'command', name: 'open_local_path', args: { path: target } });
    assert.deepEqual(opened, { ok: true, value: null });
    const listed = await postFromPage(driver, { kind: 'command', name: 'list_notes', args: {} });
    assert.deepEqual(listed, { ok: true, value: [] });
    assert.equal(existsSync(opener.finished), false, 'the opener was still running when both answers came');
    writeFileSync(opener.release, '');

    // An executable is never handed to the opener.
    const tool = path.join(home.home, 'tool.sh');
    writeFileSync(tool, '#!/bin/sh\n');
    chmodSync(tool, 0o755);
    const refused = await postFromPage(driver, { kind: 'command', name: 'open_local_path', args: { path: tool } });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /没有打开“tool\.sh”/);
  });
});
