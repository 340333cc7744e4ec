// Opening a local path in the real program: the answer comes once the opener
// has ended, with its error output when it failed, and the program keeps
// answering while the opener runs; an executable is shown in the file manager
// instead of being run. quillmere-invoke waits for the opener as well.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { freshHome, openSession, postFromPage, root, runSync, sleep, withScreenshotOnFailure } from './harness.mjs';

/**
 * A stand-in opener first on the program's PATH: it records its argument,
 * waits for `release`, then writes the release file's text to its error
 * output and exits with the number in `status` (0 when there is none).
 */
function slowOpener(home) {
  const bin = path.join(home.home, 'bin');
  mkdirSync(bin, { recursive: true });
  const started = path.join(home.home, 'opener-started');
  const release = path.join(home.home, 'opener-release');
  const status = path.join(home.home, 'opener-status');
  writeFileSync(
    path.join(bin, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${started}'\n` +
      `i=0; while [ ! -e '${release}' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n` +
      `cat '${release}' >&2; rm -f '${release}'\nexit $(cat '${status}' 2>/dev/null || echo 0)\n`,
  );
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  home.env.PATH = `${bin}:${home.env.PATH}`;
  return { started, release, status };
}

/** Posts a command from the page without waiting; answers a function that reads its reply once it came. */
async function postLater(driver, message) {
  const key = `reply${Math.random().toString(36).slice(2)}`;
  await driver.executeScript(
    `const key = arguments[1];
     window[key] = undefined;
     window.webkit.messageHandlers.quillmere.postMessage(arguments[0]).then(
       (reply) => { window[key] = reply; }, (e) => { window[key] = { thrown: String(e) }; });`,
    message,
    key,
  );
  return () => driver.executeScript('return window[arguments[0]] ?? null', key);
}

test('open_local_path answers when the opener has ended, with its error output, and the program answers meanwhile', async (t) => {
  const home = freshHome();
  const opener = slowOpener(home);
  const { driver } = await openSession(t, { home });
  await withScreenshotOnFailure(t, async () => {
    const target = path.join(home.home, 'report.txt');
    writeFileSync(target, 'text');
    const open = { kind: 'command', name: 'open_local_path', args: { path: target } };

    // Success: null, once the opener has ended.
    let reply = await postLater(driver, open);
    const listed = await postFromPage(driver, { kind: 'command', name: 'list_notes', args: {} });
    assert.deepEqual(listed, { ok: true, value: [] });
    await sleep(500);
    assert.equal(existsSync(opener.started), true, 'the opener was started');
    assert.equal(await reply(), null, 'no answer while the opener runs');
    writeFileSync(opener.release, '');
    assert.deepEqual(await waitForReply(reply), { ok: true, value: null });

    // Failure: the opener's own words.
    writeFileSync(opener.status, '4');
    reply = await postLater(driver, open);
    await sleep(300);
    assert.equal(await reply(), null, 'no answer while the opener runs');
    writeFileSync(opener.release, 'no application knows report.txt\n');
    const failed = await waitForReply(reply);
    assert.equal(failed.ok, false);
    assert.equal(failed.error, `xdg-open 未能打开“${target}”（退出码 4）：no application knows report.txt`);

    // An executable is never handed to the opener.
    const tool = path.join(home.home, 'tool.sh');
    writeFileSync(tool, '#!/bin/sh\n');
    chmodSync(tool, 0o755);
    const refused = await postFromPage(driver, { kind: 'command', name: 'open_local_path', args: { path: tool } });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /没有打开“tool\.sh”/);
  });
});

async function waitForReply(reply) {
  for (let i = 0; i < 200; i++) {
    const got = await reply();
    if (got) return got;
    await sleep(100);
  }
  throw new Error('no reply');
}

test('quillmere-invoke open_local_path waits for the opener and prints its failure', () => {
  const home = freshHome();
  try {
    const opener = slowOpener(home);
    writeFileSync(opener.status, '2');
    writeFileSync(opener.release, 'the file manager is missing\n');
    const result = runSync(
      path.join(root, 'build', 'quillmere-invoke'),
      ['--data-dir', home.dataDir, 'open_local_path', JSON.stringify({ path: home.home })],
      { env: home.env },
    );
    assert.equal(result.status, 1, result.stdout);
    assert.equal(result.stderr, `xdg-open 未能打开“${home.home}”（退出码 2）：the file manager is missing\n`);

    writeFileSync(opener.status, '0');
    writeFileSync(opener.release, '');
    const opened = runSync(
      path.join(root, 'build', 'quillmere-invoke'),
      ['--data-dir', home.dataDir, 'open_local_path', JSON.stringify({ path: home.home })],
      { env: home.env },
    );
    assert.equal(opened.status, 0, opened.stderr);
    assert.equal(opened.stdout, 'null\n');
  } finally {
    home.remove();
  }
});
