// The file-sync half on its own: two real Syncthing instances on loopback
// start, pair, carry a plain file both ways, and a paused folder (a partition)
// keeps the two sides apart until it is resumed. The note tests build on this.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { checkLoopbackOnly, loopbackConfig, startPair, until } from './lib/syncthing.mjs';

describe('loopback configuration', () => {
  const generated = `<configuration>
    <device id="X"><address>dynamic</address></device>
    <gui enabled="true" tls="false"><address>127.0.0.1:8384</address><apikey>k</apikey></gui>
    <options><listenAddress>default</listenAddress><globalAnnounceServer>default</globalAnnounceServer>
    <globalAnnounceEnabled>true</globalAnnounceEnabled><localAnnounceEnabled>true</localAnnounceEnabled>
    <reconnectionIntervalS>60</reconnectionIntervalS><relaysEnabled>true</relaysEnabled>
    <startBrowser>true</startBrowser><natEnabled>true</natEnabled><urAccepted>0</urAccepted>
    <urURL>https://data.example/newdata</urURL><restartOnWakeup>true</restartOnWakeup>
    <autoUpgradeIntervalH>12</autoUpgradeIntervalH><releasesURL>https://upgrades.example/meta.json</releasesURL>
    <crashReportingURL>https://crash.example/newcrash</crashReportingURL><crashReportingEnabled>true</crashReportingEnabled>
    <stunKeepaliveStartS>180</stunKeepaliveStartS><stunServer>default</stunServer>
    <announceLANAddresses>true</announceLANAddresses></options></configuration>`;

  it('rewrites every address and switch of a generated file, and refuses one left pointing outside', () => {
    const xml = loopbackConfig(generated, { listenPort: 22001, guiPort: 8385, apiKey: 'secret' });
    assert.match(xml, /<listenAddress>tcp:\/\/127\.0\.0\.1:22001<\/listenAddress>/);
    assert.match(xml, /<gui [^>]*><address>127\.0\.0\.1:8385<\/address><apikey>secret<\/apikey>/);
    assert.doesNotMatch(xml, /default|dynamic|https:|>true</);
    for (const [from, to] of [
      ['<relaysEnabled>false</relaysEnabled>', '<relaysEnabled>true</relaysEnabled>'],
      ['<stunServer>127.0.0.1:9</stunServer>', '<stunServer>default</stunServer>'],
      ['<listenAddress>tcp://127.0.0.1:22001</listenAddress>', '<listenAddress>tcp://0.0.0.0:22001</listenAddress>'],
      ['<urAccepted>-1</urAccepted>', '<urAccepted>0</urAccepted>'],
    ]) {
      assert.throws(() => checkLoopbackOnly(xml.replace(from, to)), /config\.xml/, to);
    }
    assert.throws(() => loopbackConfig('<configuration/>', { listenPort: 1, guiPort: 2, apiKey: 'k' }), /has no/);
  });
});

describe('two Syncthing instances on loopback', { timeout: 240000 }, () => {
  let root;
  let pair;
  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'quillmere-st-'));
    pair = await startPair(root);
  });
  after(async () => {
    await pair?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it('carries a file both ways, and holds edits apart while the folder is paused', async () => {
    const { folders } = pair;
    for (const instance of [pair.a, pair.b]) {
      const addresses = instance.listeningAddresses();
      assert.ok(addresses.length >= 2, `${instance.name} listens on ${addresses}`);
      for (const address of addresses) assert.match(address, /^127\.0\.0\.1:\d+$/, `${instance.name} listens on ${address}`);
    }
    writeFileSync(path.join(folders.a, 'from-a.txt'), 'written on A');
    await pair.settle();
    assert.equal(readFileSync(path.join(folders.b, 'from-a.txt'), 'utf8'), 'written on A');

    writeFileSync(path.join(folders.b, 'from-b.txt'), 'written on B');
    await pair.settle();
    assert.equal(readFileSync(path.join(folders.a, 'from-b.txt'), 'utf8'), 'written on B');

    await pair.partition();
    writeFileSync(path.join(folders.a, 'both.txt'), 'A while apart');
    writeFileSync(path.join(folders.b, 'both.txt'), 'B while apart');
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(existsSync(path.join(folders.b, 'both.txt')) && readFileSync(path.join(folders.b, 'both.txt'), 'utf8'), 'B while apart');

    await pair.heal();
    await until(
      async () => {
        await pair.settle();
        const names = (dir) => readdirSync(dir).filter((n) => n.startsWith('both.'));
        return names(folders.a).length === 2 && names(folders.b).length === 2;
      },
      { timeout: 60000, what: 'the conflict copy on both sides' },
    );
    // One text keeps the name, the other is kept beside it as a conflict copy, on both sides alike.
    for (const dir of [folders.a, folders.b]) {
      const names = readdirSync(dir).filter((n) => n.startsWith('both.')).sort();
      assert.equal(names[0], 'both.sync-conflict-' + names[0].slice('both.sync-conflict-'.length));
      assert.equal(names[1], 'both.txt');
      const texts = names.map((n) => readFileSync(path.join(dir, n), 'utf8')).sort();
      assert.deepEqual(texts, ['A while apart', 'B while apart']);
    }
  });
});
