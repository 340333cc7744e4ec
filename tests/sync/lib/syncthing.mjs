// Real Syncthing instances for the sync tests, kept on loopback.
//
// Each instance is generated without a default folder and without probing
// ports, and its configuration is rewritten before its first start so that
// nothing leaves 127.0.0.1: no global or local announcement, no relays, no NAT
// traversal, no usage or crash reports, no upgrade checks, and every server
// address pointed at 127.0.0.1:9 (discard). The rewritten file is checked
// before the start; an address that is not loopback stops the test instead.
// An instance runs in a process group of its own and is stopped by its id.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A TCP port on 127.0.0.1 that nothing listens on at this moment. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Polls `check` until it returns a truthy value, at most `timeout` ms. */
export async function until(check, { timeout = 30000, interval = 200, what = 'a condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(interval);
  }
}

const OFF = [
  'globalAnnounceEnabled',
  'localAnnounceEnabled',
  'relaysEnabled',
  'natEnabled',
  'crashReportingEnabled',
  'startBrowser',
  'announceLANAddresses',
  'restartOnWakeup',
];
const DISCARD = '127.0.0.1:9';
const SERVERS = {
  globalAnnounceServer: DISCARD,
  urURL: `http://${DISCARD}/`,
  releasesURL: `http://${DISCARD}/`,
  crashReportingURL: `http://${DISCARD}/`,
  stunServer: DISCARD,
};

function setElement(xml, name, value) {
  const pattern = new RegExp(`<${name}>[^<]*</${name}>`, 'g');
  if (!pattern.test(xml)) throw new Error(`config.xml has no <${name}>`);
  return xml.replace(pattern, `<${name}>${value}</${name}>`);
}

/**
 * `xml` (a freshly generated config.xml) rewritten so that the instance listens
 * on 127.0.0.1:`listenPort`, serves its REST interface on 127.0.0.1:`guiPort`
 * with `apiKey`, and reaches nothing beyond loopback.
 */
export function loopbackConfig(xml, { listenPort, guiPort, apiKey }) {
  let out = xml;
  out = setElement(out, 'listenAddress', `tcp://127.0.0.1:${listenPort}`);
  for (const name of OFF) out = setElement(out, name, 'false');
  for (const [name, value] of Object.entries(SERVERS)) out = setElement(out, name, value);
  out = setElement(out, 'urAccepted', '-1');
  out = setElement(out, 'autoUpgradeIntervalH', '0');
  out = setElement(out, 'stunKeepaliveStartS', '0');
  out = setElement(out, 'reconnectionIntervalS', '2');
  out = setElement(out, 'address', `127.0.0.1:${guiPort}`);
  out = setElement(out, 'apikey', apiKey);
  // The instance's own entry and the defaults say "dynamic": with discovery
  // off that names nothing, but a fixed loopback address leaves no doubt.
  out = out.replace(/<address>dynamic<\/address>/g, `<address>tcp://127.0.0.1:${listenPort}</address>`);
  checkLoopbackOnly(out);
  return out;
}

/** Throws unless every address, server and switch in `xml` stays on loopback. */
export function checkLoopbackOnly(xml) {
  const value = (name) => [...xml.matchAll(new RegExp(`<${name}>([^<]*)</${name}>`, 'g'))].map((m) => m[1]);
  const loopback = (text) => /^(tcp:\/\/|http:\/\/)?127\.0\.0\.1:\d+\/?$/.test(text);
  for (const name of ['listenAddress', 'globalAnnounceServer', 'stunServer', 'urURL', 'releasesURL', 'crashReportingURL']) {
    for (const v of value(name)) if (!loopback(v)) throw new Error(`config.xml: <${name}> ${v} is not loopback`);
  }
  for (const v of value('address')) if (!loopback(v)) throw new Error(`config.xml: <address> ${v} is not loopback`);
  for (const name of OFF) for (const v of value(name)) if (v !== 'false') throw new Error(`config.xml: <${name}> is ${v}`);
  if (value('urAccepted')[0] !== '-1') throw new Error('config.xml: usage reporting is not refused');
  if (value('autoUpgradeIntervalH')[0] !== '0') throw new Error('config.xml: upgrades are not off');
}

export class Syncthing {
  /**
   * Generates an instance under `dir` (its home), configured for loopback.
   * Nothing runs until start().
   */
  static async create(dir, name) {
    const home = path.join(dir, 'st-home');
    mkdirSync(home, { recursive: true });
    const env = { PATH: process.env.PATH, HOME: dir, STNOUPGRADE: '1', STNODEFAULTFOLDER: '1', LANG: 'C.UTF-8' };
    const generated = spawnSync('syncthing', ['generate', `--home=${home}`, '--no-default-folder', '--skip-port-probing'], {
      env,
      encoding: 'utf8',
      timeout: 60000,
    });
    if (generated.status !== 0) throw new Error(`syncthing generate failed: ${generated.stderr}${generated.stdout}`);
    const id = spawnSync('syncthing', ['serve', `--home=${home}`, '--device-id'], { env, encoding: 'utf8', timeout: 30000 });
    if (id.status !== 0) throw new Error(`syncthing --device-id failed: ${id.stderr}`);
    const instance = new Syncthing(name, home, env, id.stdout.trim());
    instance.listenPort = await freePort();
    instance.guiPort = await freePort();
    instance.apiKey = `quillmere-test-${name}-${Math.random().toString(36).slice(2)}`;
    const file = path.join(home, 'config.xml');
    writeFileSync(file, loopbackConfig(readFileSync(file, 'utf8'), instance));
    return instance;
  }

  constructor(name, home, env, deviceId) {
    this.name = name;
    this.home = home;
    this.env = env;
    this.deviceId = deviceId;
    this.child = null;
    this.log = '';
  }

  get address() {
    return `tcp://127.0.0.1:${this.listenPort}`;
  }

  /** Starts the instance and waits until its REST interface answers. */
  async start() {
    // The file is checked again: nothing may have put a default back.
    checkLoopbackOnly(readFileSync(path.join(this.home, 'config.xml'), 'utf8'));
    this.child = spawn('syncthing', ['serve', `--home=${this.home}`, '--no-browser', '--no-restart', '--no-upgrade'], {
      env: this.env,
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const keep = (chunk) => {
      this.log = (this.log + chunk).slice(-20000);
    };
    this.child.stdout.on('data', keep);
    this.child.stderr.on('data', keep);
    this.exited = new Promise((resolve) => this.child.once('exit', resolve));
    await until(async () => (await this.rest('GET', '/rest/system/ping')).ping === 'pong', {
      timeout: 30000,
      what: `syncthing ${this.name} to answer`,
    });
  }

  /**
   * The ids of the process started and of its children: `serve` runs its work
   * in a child process that it puts in a process group of its own.
   */
  processIds() {
    if (!this.child) return [];
    const children = spawnSync('pgrep', ['-P', String(this.child.pid)], { encoding: 'utf8' }).stdout ?? '';
    return [this.child.pid, ...children.split(/\s+/).filter(Boolean).map(Number)];
  }

  /**
   * Stops the instance by its process ids: the started process's group gets
   * SIGTERM (it stops its child); whatever is left after a while gets SIGKILL,
   * group by group.
   */
  async stop() {
    const child = this.child;
    if (!child) return;
    const pids = this.processIds();
    const signal = (sig) => {
      for (const pid of pids) {
        try {
          process.kill(-pid, sig);
        } catch {
          /* that group is gone */
        }
      }
    };
    const alive = () =>
      pids.some((pid) => {
        try {
          process.kill(pid, 0);
          return true;
        } catch {
          return false;
        }
      });
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      /* already gone */
    }
    await Promise.race([this.exited, sleep(10000)]);
    await until(() => !alive(), { timeout: 5000, interval: 100, what: 'syncthing to end' }).catch(() => {});
    if (alive()) {
      signal('SIGKILL');
      await Promise.race([this.exited, sleep(5000)]);
    }
    this.child = null;
  }

  /** The local addresses this instance's process group listens on (TCP and UDP). */
  listeningAddresses() {
    const out = spawnSync('ss', ['-H', '-lntup'], { encoding: 'utf8' }).stdout ?? '';
    const pids = new Set(this.processIds().map(String));
    return out
      .split('\n')
      .filter((line) => [...line.matchAll(/pid=(\d+)/g)].some((m) => pids.has(m[1])))
      .map((line) => line.trim().split(/\s+/)[4]);
  }

  /**
   * One REST call; resolves with the parsed answer (or the text). A connection
   * dropped on a busy machine is tried again a few times; a scan answers once
   * it is done, which takes longer.
   */
  async rest(method, route, body) {
    let response;
    for (let attempt = 1; ; attempt += 1) {
      try {
        response = await fetch(`http://127.0.0.1:${this.guiPort}${route}`, {
          method,
          headers: { 'X-API-Key': this.apiKey, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
          body: body === undefined ? undefined : JSON.stringify(body),
          signal: AbortSignal.timeout(route.startsWith('/rest/db/scan') ? 120000 : 30000),
        });
        break;
      } catch (error) {
        const cause = error.cause?.code ?? error.cause?.message ?? error.name;
        if (attempt >= 4 || (this.child && this.child.exitCode !== null)) {
          throw new Error(`${method} ${route} on syncthing ${this.name}: ${error.message} (${cause})`, { cause: error });
        }
        await sleep(1000);
      }
    }
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${route}: ${response.status} ${text}`);
    try {
      return JSON.parse(text);
    } catch {
      return text;
    }
  }

  /** Adds `peer` as a device reachable at its loopback address only. */
  addDevice(peer) {
    return this.rest('POST', '/rest/config/devices', {
      deviceID: peer.deviceId,
      name: peer.name,
      addresses: [peer.address],
      autoAcceptFolders: false,
    });
  }

  /** Shares the folder at `folderPath` as `id` with `peers`, watched with a one-second delay. */
  addFolder(id, folderPath, peers) {
    return this.rest('POST', '/rest/config/folders', {
      id,
      label: id,
      path: folderPath,
      type: 'sendreceive',
      rescanIntervalS: 3600,
      fsWatcherEnabled: true,
      fsWatcherDelayS: 1,
      devices: [{ deviceID: this.deviceId }, ...peers.map((p) => ({ deviceID: p.deviceId }))],
    });
  }

  setPaused(folder, paused) {
    return this.rest('PATCH', `/rest/config/folders/${encodeURIComponent(folder)}`, { paused });
  }

  scan(folder) {
    return this.rest('POST', `/rest/db/scan?folder=${encodeURIComponent(folder)}`);
  }

  async connectedTo(peer) {
    const answer = await this.rest('GET', '/rest/system/connections');
    return answer.connections?.[peer.deviceId]?.connected === true;
  }

  /** Whether this instance has scanned everything, needs nothing, and `peer` is complete. */
  async inStep(folder, peer) {
    const status = await this.rest('GET', `/rest/db/status?folder=${encodeURIComponent(folder)}`);
    if (status.state !== 'idle' || status.needTotalItems !== 0) return false;
    const completion = await this.rest(
      'GET',
      `/rest/db/completion?folder=${encodeURIComponent(folder)}&device=${encodeURIComponent(peer.deviceId)}`,
    );
    return completion.completion === 100 && completion.needItems === 0 && completion.needDeletes === 0;
  }
}

/**
 * Two instances, A and B, each sharing its own folder as `folderId` with the
 * other, connected and in step. `root` holds everything; call stop() always.
 */
export async function startPair(root, folderId = 'quillmere-sync') {
  const made = [];
  const stop = async () => {
    for (const instance of made) await instance.stop();
  };
  try {
    const a = await Syncthing.create(path.join(root, 'st-a'), 'A');
    const b = await Syncthing.create(path.join(root, 'st-b'), 'B');
    made.push(a, b);
    const folders = { a: path.join(root, 'folder-a'), b: path.join(root, 'folder-b') };
    mkdirSync(folders.a, { recursive: true });
    mkdirSync(folders.b, { recursive: true });
    await a.start();
    await b.start();
    await a.addDevice(b);
    await b.addDevice(a);
    await a.addFolder(folderId, folders.a, [b]);
    await b.addFolder(folderId, folders.b, [a]);
    await until(async () => (await a.connectedTo(b)) && (await b.connectedTo(a)), {
      timeout: 60000,
      what: 'the two instances to connect',
    });
    const pair = {
      a,
      b,
      folders,
      folderId,
      stop,
      /** Scans both sides and waits until each is in step with the other. */
      async settle(timeout = 60000) {
        await a.scan(folderId);
        await b.scan(folderId);
        await until(async () => (await a.inStep(folderId, b)) && (await b.inStep(folderId, a)), {
          timeout,
          what: 'both folders to be in step',
        });
      },
      /** Pauses the folder on both sides: a partition. */
      async partition() {
        await a.setPaused(folderId, true);
        await b.setPaused(folderId, true);
      },
      async heal() {
        await a.setPaused(folderId, false);
        await b.setPaused(folderId, false);
        await until(async () => (await a.connectedTo(b)) && (await b.connectedTo(a)), {
          timeout: 60000,
          what: 'the instances to connect again',
        });
      },
    };
    return pair;
  } catch (error) {
    const logs = made.map((i) => `--- syncthing ${i.name}\n${i.log.slice(-3000)}`).join('\n');
    await stop();
    throw new Error(`${error.message}\n${logs}`, { cause: error });
  }
}
