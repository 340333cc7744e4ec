// Loads the main window's page (built for production into a temporary folder)
// over a store of many notes and measures, inside the page:
//  - the time from the answer of list_note_summaries until the list is painted;
//  - for each keystroke typed into the search field, the time from the key
//    press until the list filtered for the new text is in the DOM, and until
//    the frame that shows it has been painted (the first task after that
//    frame's animation callbacks).
// The program's search is stood in for by answers worked out before the
// typing starts, so the figures are the page's own part of a keystroke: the
// question, the ids back, the list in the page's order and its render.
// The typing is measured twice: with the page as styled, and with its blurs
// and animations switched off, which a browser without a GPU composites in
// software at great cost; the second figure is the list's own.
//
// Options: --notes N (10000), --note-kb N (1), --rounds N (3), --settle MS (3000),
//          --profile (CPU profile of the typing), --profile-load (of the first render)
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const uiDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');
const require = createRequire(join(uiDir, 'package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(pathToFileURL(require.resolve('vite')).href);

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at === -1 ? fallback : Number(process.argv[at + 1]);
}
const noteCount = option('notes', 10_000);
const noteKb = option('note-kb', 1);
const rounds = option('rounds', 3);
const settle = option('settle', 3000);
const profileTyping = process.argv.includes('--profile');
const profileLoad = process.argv.includes('--profile-load');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const ms = (value) => `${value.toFixed(1)} ms`;
const spread = (values) =>
  `median ${ms(median(values))}, p90 ${ms(percentile(values, 90))}, max ${ms(Math.max(...values))}`;

/** Prints the functions that took the most samples of a CPU profile. */
function summarise(cpu) {
  const byId = new Map(cpu.nodes.map((node) => [node.id, node]));
  const counts = new Map();
  for (const id of cpu.samples) counts.set(id, (counts.get(id) ?? 0) + 1);
  const self = new Map();
  for (const [id, n] of counts) {
    const frame = byId.get(id).callFrame;
    const key = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + n);
  }
  console.log('self time by function (top 25):');
  for (const [key, n] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) {
    console.log(`  ${((100 * n) / cpu.samples.length).toFixed(1).padStart(5)}%  ${key}`);
  }
}

async function profiled(page, enabled, work) {
  if (!enabled) return work();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.start');
  const result = await work();
  summarise((await cdp.send('Profiler.stop')).profile);
  return result;
}

// The production build, into a folder of our own so ui/dist is left alone;
// unminified when profiling, so that the profile names functions.
const outDir = mkdtempSync(join(tmpdir(), 'quillmere-bench-list-'));
process.on('exit', () => rmSync(outDir, { recursive: true, force: true }));
await build({
  root: uiDir,
  configFile: join(uiDir, 'vite.config.ts'),
  logLevel: 'error',
  build: { outDir, emptyOutDir: true, minify: !(profileTyping || profileLoad) },
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.jpg': 'image/jpeg' };
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
  const file = join(outDir, path === '/' ? 'index.html' : path);
  if (!file.startsWith(outDir) || !existsSync(file) || !statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const { port } = server.address();

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
  // The native program, stood in for inside the page, with a store of
  // generated notes: titles of a few words, bodies of paragraphs of about
  // `kb` KB, words drawn from a fixed vocabulary by a seeded generator.
  await page.addInitScript(
    ({ count, kb }) => {
      let seed = 20240501;
      const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
      const syllables = ['qu', 'ill', 'mer', 'ta', 'ron', 'vel', 'sha', 'dor', 'ki', 'lum', 'pra', 'zen', 'ost', 'ba', 'neth', 'cal'];
      const words = [];
      for (let i = 0; i < 400; i += 1) {
        let word = '';
        const parts = 2 + Math.floor(random() * 2);
        for (let j = 0; j < parts; j += 1) word += syllables[Math.floor(random() * syllables.length)];
        words.push(word);
      }
      const cjk = ['会议', '灵感', '待办', '项目', '计划', '周报', '想法', '阅读', '旅行', '预算'];
      const pick = (list) => list[Math.floor(random() * list.length)];
      const stamp = (minutes) => new Date(Date.UTC(2023, 0, 1) + minutes * 60_000).toISOString().replace('Z', '+00:00');
      const notes = [];
      for (let id = 1; id <= count; id += 1) {
        const title = `${pick(cjk)} ${pick(words)} ${pick(words)}`;
        let content = '';
        while (content.length < kb * 1024) {
          let sentence = '';
          for (let k = 0; k < 12; k += 1) sentence += `${pick(words)} `;
          content += `<p>${sentence}${pick(cjk)}。</p>`;
        }
        notes.push({ id, title, content, createdAt: stamp(id), updatedAt: stamp(id * 2 + Math.floor(random() * 50)) });
      }
      // The generated bodies are paragraphs of plain words: their plain text is
      // the text between the tags, joined.
      const plain = (content) => content.replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim();
      const excerpt = (text) => {
        const points = Array.from(text);
        return points.length <= 120 ? text : `${points.slice(0, 120).join('')}…`;
      };
      const byId = new Map(notes.map((note) => [note.id, note]));
      const summaries = notes.map(({ id, title, content, createdAt, updatedAt }) => ({
        id,
        title,
        excerpt: excerpt(plain(content)),
        createdAt,
        updatedAt,
      }));
      // Answers to every query the typing will send, worked out ahead.
      const answers = new Map();
      const prepareAnswers = (queries) => {
        const haystacks = notes.map((note) => `${note.title}\n${plain(note.content)}`.toLowerCase());
        for (const query of queries) {
          const lower = query.toLowerCase();
          if (answers.has(lower)) continue;
          const ids = [];
          haystacks.forEach((text, index) => text.includes(lower) && ids.push(notes[index].id));
          answers.set(lower, ids);
        }
      };
      window.__bench = { words, times: {}, keys: [], prepareAnswers };
      window.webkit = {
        messageHandlers: {
          quillmere: {
            postMessage: async (message) => {
              if (message.name === 'list_note_summaries') {
                // Answered when the benchmark says so, keeping the loading of
                // the page's code apart from the rendering of the list.
                await new Promise((resolve) => (window.__bench.answer = resolve));
                window.__bench.times.answered = performance.now();
                return { ok: true, value: summaries.map((summary) => ({ ...summary })) };
              }
              if (message.name === 'get_note') {
                const note = byId.get(message.args.id);
                return note ? { ok: true, value: { ...note } } : { ok: false, error: 'Query returned no rows' };
              }
              if (message.name === 'search_notes') {
                const query = String(message.args.query).toLowerCase();
                if (!answers.has(query)) prepareAnswers([query]);
                return { ok: true, value: [...answers.get(query)] };
              }
              return { ok: true, value: message.name === 'autostart.is_enabled' ? false : null };
            },
          },
        },
      };
    },
    { count: noteCount, kb: noteKb },
  );

  await page.goto(`http://127.0.0.1:${port}/index.html`);
  await page.waitForFunction(() => typeof window.__bench.answer === 'function', null, { timeout: 120_000 });
  await page.waitForTimeout(500);

  // The first render of the whole list: the count shows every note, and the
  // frame that shows it has been painted.
  const painted = await profiled(page, profileLoad, () =>
    page.evaluate(
      (count) =>
        new Promise((resolve) => {
          const expected = `${count} 条笔记`;
          const afterPaint = (done) =>
            requestAnimationFrame(() => {
              const channel = new MessageChannel();
              channel.port1.onmessage = done;
              channel.port2.postMessage(null);
            });
          const watch = () => {
            if (document.querySelector('.note-count')?.textContent === expected && document.querySelector('.note-card')) {
              afterPaint(() => resolve(performance.now() - window.__bench.times.answered));
            } else {
              requestAnimationFrame(watch);
            }
          };
          window.__bench.answer();
          requestAnimationFrame(watch);
        }),
      noteCount,
    ),
  );

  // A person starts typing a moment after the list shows.
  await page.waitForTimeout(settle);
  await page.evaluate(() => {
    const input = document.querySelector('.search-field input');
    const count = document.querySelector('.note-count');
    let pending = null;
    // The count line names the search text its list was rendered for; the
    // observer runs as soon as the DOM holds that render.
    new MutationObserver(() => {
      if (!pending || count.getAttribute('data-search') !== input.value) return;
      const { start } = pending;
      pending = null;
      const inDom = performance.now() - start;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.__bench.keys.push({ inDom, painted: performance.now() - start });
        channel.port2.postMessage(null);
      });
    }).observe(count, { attributes: true, attributeFilter: ['data-search'] });
    input.addEventListener('keydown', (event) => {
      pending = { start: event.timeStamp };
    });
  });
  await page.click('.search-field input');

  const idleFps = () =>
    page.evaluate(
      () =>
        new Promise((resolve) => {
          let frames = 0;
          const start = performance.now();
          const tick = () => {
            frames += 1;
            if (performance.now() - start < 1500) requestAnimationFrame(tick);
            else resolve((frames * 1000) / (performance.now() - start));
          };
          requestAnimationFrame(tick);
        }),
    );

  const words = await page.evaluate(() => window.__bench.words);
  const typedWords = Array.from({ length: rounds }, (_, round) => words[(round * 37) % words.length]);
  await page.evaluate(
    (typed) => window.__bench.prepareAnswers(typed.flatMap((word) => [...word].map((_, i) => word.slice(0, i + 1)))),
    typedWords,
  );
  const typeWords = async () => {
    const samples = [];
    const press = async (key) => {
      const before = await page.evaluate(() => window.__bench.keys.length);
      await page.keyboard.press(key);
      await page.waitForFunction((n) => window.__bench.keys.length > n, before, { timeout: 60_000 });
      samples.push(await page.evaluate(() => window.__bench.keys.at(-1)));
      await page.waitForTimeout(30);
    };
    for (const word of typedWords) {
      for (const char of word) await press(char);
      for (let i = 0; i < word.length; i += 1) await press('Backspace');
    }
    return samples;
  };

  const styledFps = await idleFps();
  const styled = await profiled(page, profileTyping, typeWords);
  await page.addStyleTag({
    content: '*,*::before,*::after{backdrop-filter:none!important;-webkit-backdrop-filter:none!important;filter:none!important;animation:none!important}',
  });
  await page.waitForTimeout(settle);
  const plainFps = await idleFps();
  const plain = await typeWords();

  console.log(`notes: ${noteCount} of about ${noteKb} KB each`);
  console.log(`list painted:                ${ms(painted)} after list_note_summaries answered`);
  const report = (label, fps, samples) => {
    console.log(`${label} (idle page: ${fps.toFixed(0)} frames per second, ${samples.length} keys)`);
    console.log(`  first keystroke:           in DOM ${ms(samples[0].inDom)}, painted ${ms(samples[0].painted)}`);
    console.log(`  keystroke to list in DOM:  ${spread(samples.map((s) => s.inDom))}`);
    console.log(`  keystroke to painted list: ${spread(samples.map((s) => s.painted))}`);
  };
  report('typing in the search field, page as styled', styledFps, styled);
  report('typing again, blurs and animations off', plainFps, plain);
} finally {
  await browser.close();
  server.close();
}
