// Types into the editor fixture page and reports how long each keystroke takes
// in the page (from the key press until the change has been reported, echoed
// back as the new value and loaded) and how many native calls typing makes.
//
// Options: --chars N (200), --paragraphs N (50), --pictures N (10), --picture-mb N (5)
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const uiDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');
const require = createRequire(join(uiDir, 'package.json'));
const { chromium } = require('playwright-core');
const { createServer } = await import(pathToFileURL(require.resolve('vite')).href);

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at === -1 ? fallback : Number(process.argv[at + 1]);
}
const chars = option('chars', 200);
const paragraphs = option('paragraphs', 50);
const pictures = option('pictures', 10);
const pictureMb = option('picture-mb', 5);

function note() {
  const every = Math.max(1, Math.floor(paragraphs / Math.max(1, pictures)));
  let html = '';
  let placed = 0;
  for (let i = 0; i < paragraphs; i += 1) {
    html += `<p>第 ${i + 1} 段：这是一段用来测量输入速度的文字，with some ASCII words as well.</p>`;
    if (placed < pictures && (i + 1) % every === 0) {
      const name = `img-20240101-000000-00000000${placed}.png`;
      html += `<img class="editor-image" src="quillmere-image://${name}" alt="${name}" data-image-name="${name}">`;
      placed += 1;
    }
  }
  return html;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const server = await createServer({
  root: uiDir,
  configFile: join(uiDir, 'vite.config.ts'),
  server: { port: 0, host: '127.0.0.1' },
  logLevel: 'error',
});
await server.listen();
const { port } = server.httpServer.address();

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});

try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 760 } });
  // The native program, stood in for inside the page: each picture resolves to
  // a distinct PNG padded to the wanted size; every call is counted.
  await page.addInitScript((megabytes) => {
    const png = atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==');
    const padding = 'A'.repeat(Math.floor((megabytes * 1024 * 1024 * 4) / 3 / 4) * 4);
    const calls = [];
    const sources = new Map();
    window.__nativeCalls = calls;
    window.webkit = {
      messageHandlers: {
        quillmere: {
          postMessage: async (message) => {
            calls.push(message.name);
            if (message.name === 'resolve_pasted_image') {
              const name = String(message.args.filename);
              if (!sources.has(name)) sources.set(name, `data:image/png;base64,${btoa(png + name)}${padding}`);
              return { ok: true, value: sources.get(name) };
            }
            return { ok: true, value: null };
          },
        },
      },
    };
  }, pictureMb);
  await page.goto(`http://127.0.0.1:${port}/tests/browser/fixtures/editor.html`);
  await page.waitForSelector('.rich-editor-prosemirror');

  const content = note();
  const loadStart = Date.now();
  // The page-side time: until the editor shows every picture's resolved source
  // (seen by a mutation observer), before the browser has fetched the images.
  await page.evaluate(
    ([value, count]) => {
      const started = performance.now();
      const observer = new MutationObserver(() => {
        if (document.querySelectorAll('.rich-editor-prosemirror img[src^="data:"]').length === count) {
          window.__editorLoadMs = performance.now() - started;
          observer.disconnect();
        }
      });
      observer.observe(document.body, { childList: true, subtree: true, attributes: true });
      window.editorFixture.reset(value);
    },
    [content, pictures],
  );
  await page.waitForFunction(() => window.__editorLoadMs !== undefined, null, { timeout: 300_000 });
  const editorLoadMs = await page.evaluate(() => window.__editorLoadMs);
  await page.waitForFunction(
    () => Array.from(document.querySelectorAll('.rich-editor-prosemirror img')).every((img) => img.complete),
    null,
    { timeout: 300_000 },
  );
  const loadMs = Date.now() - loadStart;
  const callsAtLoad = await page.evaluate(() => window.__nativeCalls.length);

  // The caret at the end of the middle paragraph.
  await page.evaluate(() => {
    const root = document.querySelector('.rich-editor-prosemirror');
    const list = root.querySelectorAll('p');
    const p = list[Math.floor(list.length / 2)];
    const range = document.createRange();
    range.selectNodeContents(p);
    range.collapse(false);
    root.focus();
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  });
  await page.waitForTimeout(200);
  await page.evaluate(() => {
    window.editorFixture.keystrokeTimes.length = 0;
    window.__nativeCalls.length = 0;
  });

  const text = 'abcdefghij klmnopqrst uvwxyz 0123456789 '.repeat(Math.ceil(chars / 40)).slice(0, chars);
  const typeStart = Date.now();
  await page.keyboard.type(text);
  await page.waitForFunction((n) => window.editorFixture.keystrokeTimes.length >= n, chars, { timeout: 120_000 });
  const typeMs = Date.now() - typeStart;

  const times = await page.evaluate(() => window.editorFixture.keystrokeTimes.slice());
  const calls = await page.evaluate(() => window.__nativeCalls.slice());
  const reported = await page.evaluate(() => window.editorFixture.changes.length);

  const fmt = (ms) => `${ms.toFixed(2)} ms`;
  console.log(`note: ${paragraphs} paragraphs, ${pictures} pictures of ${pictureMb} MB`);
  console.log(`opening the note: ${editorLoadMs.toFixed(0)} ms until the editor shows it, ${callsAtLoad} native calls`);
  console.log(`  ${loadMs} ms until the browser has fetched every picture (the test driver's network tracing of large data: addresses inflates this)`);
  console.log(`typed ${chars} characters in ${typeMs} ms (driver round trips included)`);
  console.log(`per keystroke in the page: median ${fmt(median(times))}, p90 ${fmt(percentile(times, 90))}, max ${fmt(Math.max(...times))} (${times.length} measured)`);
  console.log(`changes reported: ${reported}`);
  console.log(`native calls while typing: ${calls.length}${calls.length ? ` (${[...new Set(calls)].join(', ')})` : ''}`);
} finally {
  await browser.close();
  await server.close();
}
