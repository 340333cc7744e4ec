// Shared pieces of the desktop tests: a fresh home for each test, the real
// program started directly or through WebKitWebDriver, the window manager,
// screenshots, and the bridge reached from inside a page.
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const binary = path.join(root, 'build', 'quillmere');
export const artifacts = path.join(root, 'test-artifacts');

// selenium-webdriver is installed with the UI's packages.
const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By, WebDriver } = require('selenium-webdriver');
export { By };
const { Executor, HttpClient } = require('selenium-webdriver/http');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * `promise`, or an error saying `what` did not answer once `ms` have passed.
 * The timer does not keep the process alive.
 */
export function withTimeout(promise, ms, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => {
      const error = new Error(`${what} did not answer within ${Math.round(ms / 1000)} s`);
      error.timedOut = true;
      reject(error);
    }, ms);
    timer.unref?.();
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

/**
 * Polls `check` until it returns a truthy value; throws `message` after
 * `timeout` ms. A check that never settles (a page that stopped answering)
 * ends the wait too, a few seconds after its time.
 */
export async function waitFor(check, { timeout = 20000, interval = 100, message = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await withTimeout(Promise.resolve().then(check), Math.max(end - Date.now(), 0) + 5000, 'a check');
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${message}${last ? `: ${last.message}` : ''}`);
    await sleep(interval);
  }
}

/**
 * A temporary home with its XDG folders, and the environment that points the
 * program at it. Nothing of the real home is touched.
 */
export function freshHome() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'quillmere-desktop-'));
  const runtime = path.join(home, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
    LANG: process.env.LANG ?? 'C.UTF-8',
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
    XDG_RUNTIME_DIR: runtime,
    NO_AT_BRIDGE: '1',
  };
  return {
    home,
    env,
    dataDir: path.join(home, '.local', 'share', 'app.quillmere.notes'),
    // A helper process of the program's (WebKit's network or web process) can
    // still be writing its caches for a moment after the program ended.
    remove: () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

/**
 * Makes a stand-in the system's handler for web, mail and phone addresses in
 * `home`: it appends every address it is given to a file. Answers a function
 * that reads the addresses handed over so far.
 */
export function recordOpenedAddresses(home) {
  const log = path.join(home.home, 'opened-addresses.txt');
  const applications = path.join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`);
  const script = path.join(home.home, 'record-address.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  writeFileSync(
    path.join(applications, 'record-address.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Record address',
      `Exec=${script} %u`,
      `MimeType=${schemes.join(';')};`,
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `${s}=record-address.desktop`), ''].join('\n'),
  );
  return () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

/** Runs a command to its end; answers { status, stdout, stderr }. */
export function runSync(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 30000, ...options });
  return { status: result.status, stdout: result.stdout ?? '', stderr: result.stderr ?? '' };
}

/**
 * A private D-Bus session bus for one test (the program's instance name, the
 * StatusNotifierItem tray, the shortcut portal). Answers { address, stop }.
 */
export function startSessionBus() {
  const started = runSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1']);
  const [address, pid] = started.stdout.trim().split('\n');
  if (started.status !== 0 || !address || !pid) throw new Error(`dbus-daemon did not start: ${started.stderr}`);
  return {
    address,
    stop() {
      try {
        process.kill(Number(pid), 'SIGTERM');
      } catch {
        // already gone
      }
    },
  };
}

/** The program started directly (no WebDriver), with `args` on its command line. */
export function startProgram(env, args = []) {
  const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => (output.stdout += chunk));
  child.stderr.on('data', (chunk) => (output.stderr += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    output,
    exited,
    alive: () => child.exitCode === null && child.signalCode === null,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 8000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/**
 * The X window id of the program's main window once it is the one visible
 * window titled "Quillmere"; fails early with what the program wrote if it ends.
 */
export async function waitForMainWindow(program) {
  const [id] = await waitFor(
    () => {
      if (!program.alive()) throw new Error(`the program ended: ${program.output.stderr}`);
      const found = visibleWindows('Quillmere');
      return found.length === 1 ? found : null;
    },
    { message: 'the main window to appear' },
  );
  return id;
}

/**
 * Starts a helper program of the display (a window manager, a tray) and waits
 * until `isUp()` holds. One that has not come up within ten seconds, or has
 * ended, is started again (twice at the most); the error then carries what it
 * wrote. Answers { stop }.
 */
async function startDisplayHelper(command, args, isUp, what) {
  let said = '';
  for (let attempt = 1; attempt <= 3; attempt++) {
    const helper = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'], env: process.env });
    helper.stderr.on('data', (chunk) => (said += chunk));
    const ended = () => helper.exitCode !== null || helper.signalCode !== null;
    const exited = new Promise((resolve) => (ended() ? resolve() : helper.on('exit', resolve)));
    const stop = async () => {
      helper.kill('SIGTERM');
      await exited;
    };
    const up = await waitFor(() => ended() || isUp(), { message: what, timeout: 10000 }).catch(() => false);
    if (up && !ended()) return { stop };
    await stop();
    console.error(`# ${what} did not come up (attempt ${attempt})${said ? `: ${said.trim()}` : ''}`);
  }
  throw new Error(`${what} did not start${said ? `: ${said.trim()}` : ''}`);
}

/** A window manager for the display (closing and hiding need one). */
export function startWindowManager() {
  return startDisplayHelper('openbox', ['--sm-disable'], () => runSync('wmctrl', ['-m']).status === 0, 'the window manager');
}

/** Position and size of an X window, as xdotool reports them. */
export function windowGeometry(id) {
  const out = runSync('xdotool', ['getwindowgeometry', id]).stdout;
  const position = out.match(/Position: (-?\d+),(-?\d+)/);
  const size = out.match(/Geometry: (\d+)x(\d+)/);
  if (!position || !size) return null;
  return { x: Number(position[1]), y: Number(position[2]), width: Number(size[1]), height: Number(size[2]) };
}

/**
 * X window ids of visible windows whose title is exactly `title`. The tray
 * icon's small embedded window carries the same title; it is left out.
 */
export function visibleWindows(title) {
  const result = runSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]);
  return result.stdout
    .split('\n')
    .filter(Boolean)
    .filter((id) => (windowGeometry(id)?.width ?? 0) >= 100);
}

/** A system tray (XEmbed) at the top right of the screen. */
export function startTray() {
  return startDisplayHelper(
    'trayer',
    ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32'],
    () => runSync('xdotool', ['search', '--class', 'trayer']).stdout.trim() !== '',
    'the tray',
  );
}

/**
 * The place of the program's tray icon once the tray has embedded it: the
 * visible window titled `title` that is icon-sized.
 */
export function trayIconGeometry(title) {
  const ids = runSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).stdout.split('\n').filter(Boolean);
  for (const id of ids) {
    const geometry = windowGeometry(id);
    if (geometry && geometry.width < 100 && geometry.height < 100) return geometry;
  }
  return null;
}

const heldKeysTool = path.join(root, 'tests', 'desktop', 'lib', 'held_keys.py');

/** The keysym names of the keys the X server holds down now (none: every key is up). */
export function heldKeys(env = process.env) {
  const result = runSync('/usr/bin/python3', [heldKeysTool], { env });
  if (result.status !== 0) throw new Error(`cannot read the keyboard's state: ${result.stderr.trim()}`);
  return result.stdout.split('\n').filter(Boolean);
}

// Keysym names of the characters xdotool types that are not their own name.
const KEYSYM_OF = {
  ' ': 'space', '\n': 'Return', '\t': 'Tab', '.': 'period', ',': 'comma', '-': 'minus', '_': 'underscore',
  '!': 'exclam', '?': 'question', ':': 'colon', ';': 'semicolon', "'": 'apostrophe', '"': 'quotedbl',
  '/': 'slash', '(': 'parenleft', ')': 'parenright',
};
const MODIFIERS = ['Shift_L', 'Shift_R', 'Control_L', 'Control_R', 'Alt_L', 'Alt_R', 'Super_L', 'Super_R', 'ISO_Level3_Shift'];

/**
 * Lets go of every key a stopped `xdotool type TEXT` (or `xdotool key`) may
 * still hold: a process ended between a key's press and its release leaves the
 * key down in the X server, and the next test's typing then repeats it or
 * loses letters. Releases the characters of `text`, the modifiers, and
 * whatever else the server still reports down; answers the keys still down
 * afterwards (none, normally).
 */
export function releaseKeys(text = '', env = process.env) {
  const names = new Set(MODIFIERS);
  for (const ch of text) names.add(KEYSYM_OF[ch] ?? ch);
  for (const held of heldKeys(env)) if (!held.startsWith('keycode-')) names.add(held);
  runSync('xdotool', ['keyup', '--delay', '0', ...names], { env });
  return heldKeys(env);
}

/** Saves a picture of the whole screen into test-artifacts/NAME.png. */
export function screenshot(name) {
  mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, `${name.replace(/[^\w.-]+/g, '-')}.png`);
  runSync('import', ['-window', 'root', file]);
  return file;
}

/** Runs `body`; on failure keeps a screenshot named after the test, then rethrows. */
export async function withScreenshotOnFailure(t, body) {
  try {
    await body();
  } catch (error) {
    const file = screenshot(t.name);
    t.diagnostic(`screenshot: ${file}`);
    throw error;
  }
}

function childPids(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

function processState(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[0];
  } catch {
    return '';
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Names of the processes left in the process group `pgid`. */
function processGroup(pgid) {
  return runSync('ps', ['-o', 'comm=', '-g', String(pgid)]).stdout.split('\n').map((name) => name.trim()).filter(Boolean);
}

/**
 * WebKitWebDriver driving the program: the driver starts `program` (the
 * binary unless told otherwise) with `env` plus QUILLMERE_WEBDRIVER=1, which
 * lets the program accept the session. Answers { driver, programPid, stop }.
 *
 * stop() ends the program the way a signal does (it saves and flushes), then
 * the session and the driver, and returns only once every process of the run,
 * WebKit's helpers included, has gone: a restart that begins while the last
 * run's processes are still going away can come up with browser storage as it
 * was before the last run's final writes.
 */
/**
 * WebKitWebDriver listening on a free port, in a process group of its own. The
 * port is free when asked for but another process can take it before the
 * driver binds it, so a driver that does not listen is replaced, twice at most.
 */
async function startDriverService(driverEnv) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const service = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: driverEnv,
      stdio: ['ignore', 'ignore', 'pipe'],
      detached: true,
    });
    // What the driver and the program it starts wrote last, for a run that stops answering.
    let said = '';
    service.stderr.on('data', (chunk) => (said = (said + chunk).slice(-4000)));
    service.said = () => said.trim();
    let exited = false;
    service.on('exit', () => (exited = true));
    const listening = await waitFor(
      () =>
        exited ||
        new Promise((resolve) => {
          const socket = net.connect(port, '127.0.0.1', () => {
            socket.end();
            resolve(true);
          });
          socket.on('error', () => resolve(false));
        }),
      { message: 'WebKitWebDriver to listen', timeout: 10000 },
    ).then(
      () => !exited,
      () => false,
    );
    if (listening) return { service, port };
    try {
      process.kill(-service.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    if (attempt === 3) throw new Error('timed out waiting for WebKitWebDriver to listen (3 attempts)');
  }
}

/**
 * A WebDriver session on the program started with `env`. No command of the
 * session waits longer than `commandTimeout` ms: a page or driver that stops
 * answering fails the test instead of holding it until the suite's time runs
 * out. A session that cannot be created within a minute is tried once more.
 */
export async function startSession(env, { program = binary, commandTimeout = 150000 } = {}) {
  const driverEnv = { ...env, QUILLMERE_WEBDRIVER: '1' };
  for (let attempt = 1; ; attempt++) {
    try {
      return await startSessionOnce(driverEnv, program, commandTimeout);
    } catch (error) {
      if (attempt === 2 || !error.sessionNotCreated) throw error;
      console.error(`# ${error.message}; trying once more`);
    }
  }
}

async function startSessionOnce(driverEnv, program, commandTimeout) {
  // Its own process group, so stop() also ends the program the driver started.
  const { service, port } = await startDriverService(driverEnv);
  const killGroup = (signal) => {
    try {
      process.kill(-service.pid, signal);
    } catch {
      // already gone
    }
  };
  const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
  const execute = executor.execute.bind(executor);
  // The driver's own errors pass unchanged (tests tell them apart by name).
  executor.execute = (command) =>
    withTimeout(execute(command), commandTimeout, `WebDriver command ${command.getName()}`).catch((error) => {
      if (error.timedOut && service.said()) error.message += `; the driver and program last wrote: ${service.said()}`;
      throw error;
    });
  let driver;
  try {
    const capabilities = {
      browserName: 'Quillmere',
      'webkitgtk:browserOptions': { binary: program, args: [] },
    };
    driver = await withTimeout(WebDriver.createSession(executor, capabilities), 60000, 'a new WebDriver session');
  } catch (error) {
    killGroup('SIGKILL');
    const failure = new Error(`${error.message}${service.said() ? `; the driver and program wrote: ${service.said()}` : ''}`);
    failure.sessionNotCreated = true;
    throw failure;
  }
  const programPid = () => childPids(service.pid).find((pid) => processName(pid) === 'quillmere');
  return {
    driver,
    programPid,
    /** The last few kilobytes the driver and the program wrote to stderr. */
    said: () => service.said(),
    async stop() {
      const pid = programPid();
      if (pid) {
        process.kill(pid, 'SIGTERM');
        await waitFor(() => !existsSync(`/proc/${pid}`) || processState(pid) === 'Z', {
          message: 'the program to end',
          timeout: 10000,
        }).catch(() => {});
      }
      await Promise.race([driver.quit().catch(() => {}), sleep(5000)]);
      killGroup('SIGTERM');
      await sleep(300);
      killGroup('SIGKILL');
      await waitFor(() => processGroup(service.pid).length === 0, {
        message: 'the run to end',
        timeout: 15000,
      }).catch(() => {});
    },
  };
}

/**
 * A fresh home (or `home`) and a session on it whose page has loaded; the
 * session is stopped and the home removed when test `t` ends.
 */
export async function openSession(t, { home = freshHome() } = {}) {
  const session = await startSession(home.env);
  t.after(async () => {
    await session.stop();
    home.remove();
  });
  await waitForPage(session.driver);
  return { home, session, driver: session.driver };
}

/**
 * Posts one bridge message from inside the current page and answers the
 * program's reply ({ ok, value } or { ok, error }).
 */
export async function postFromPage(driver, message) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.quillmere.postMessage(arguments[0]).then(done, (e) => done({ thrown: String(e) }));`,
    message,
  );
}

/**
 * Asks the current page to create a window (webview.create with `args`) and
 * answers the program's reply once the new window exists.
 *
 * WebKitWebDriver closes a window whose creation the page asked for while a
 * script command of the session was being handled. So the request is not made
 * from a script: a script only arms a one-shot "resize" listener, and the
 * driver's window-resize command, which runs no script, sets it off. On a busy
 * machine the resize can still land while a command is in flight and the new
 * window is lost; the request is then armed and set off again, a few times.
 */
export async function createWindowFromPage(driver, args) {
  const before = (await driver.getAllWindowHandles()).length;
  let lastError;
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    await driver.executeScript(
      `const args = arguments[0];
       window.__quillmereCreateReply = undefined;
       window.addEventListener('resize', () => {
         window.webkit.messageHandlers.quillmere.postMessage({ kind: 'shell', name: 'webview.create', args }).then(
           (reply) => { window.__quillmereCreateReply = reply; },
           (error) => { window.__quillmereCreateReply = { thrown: String(error) }; });
       }, { once: true });`,
      args,
    );
    const rect = await driver.manage().window().getRect();
    await driver.manage().window().setRect({ width: rect.width + (attempt % 2 === 1 ? 10 : -10), height: rect.height });
    try {
      await waitFor(async () => (await driver.getAllWindowHandles()).length > before, {
        message: `the window ${args.label}`,
        interval: 250,
        timeout: 7000,
      });
      return waitFor(() => driver.executeScript('return window.__quillmereCreateReply'), {
        message: 'the reply to webview.create',
      });
    } catch (error) {
      const reply = await driver.executeScript('return window.__quillmereCreateReply').catch(() => undefined);
      lastError = new Error(`${error.message} (attempt ${attempt}; the page's reply: ${JSON.stringify(reply)})`);
    }
  }
  throw lastError;
}

/** Waits until the current page has loaded. */
export async function waitForPage(driver) {
  await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', {
    message: 'the page to load',
  });
}
