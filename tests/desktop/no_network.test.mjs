// The pages fetch nothing from the network, on the real program: a note whose
// pictures name remote addresses shows them as failed pictures, and the page's
// own requests to the network are refused. A listener on 127.0.0.1 stands for
// the network and must see no connection at all.
import assert from 'node:assert/strict';
import net from 'node:net';
import test from 'node:test';

import { freshHome, openSession, sleep, waitFor, withScreenshotOnFailure } from './harness.mjs';
import { invoke, waitForMainPage } from './lib/page-helpers.mjs';

/** A TCP listener on 127.0.0.1 that records what every connection sends. */
async function startListener() {
  const seen = [];
  const server = net.createServer((socket) => {
    const entry = { data: '' };
    seen.push(entry);
    socket.on('data', (chunk) => (entry.data += chunk));
    socket.on('error', () => {});
    socket.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, seen, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Requests made by the page itself: a picture, a fetch, a beacon, a web socket
// and a style sheet. Answers how each ended and which the page's policy refused.
const requestFromPage = `
  const [base, done] = [arguments[0], arguments[arguments.length - 1]];
  const refused = [];
  document.addEventListener('securitypolicyviolation', (event) => refused.push(event.violatedDirective));
  const picture = new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('loaded');
    img.onerror = () => resolve('failed');
    img.src = base + '/page-picture.png';
  });
  const fetched = fetch(base + '/page-fetch').then(() => 'answered', () => 'failed');
  const socket = new Promise((resolve) => {
    try {
      const ws = new WebSocket(base.replace('http:', 'ws:') + '/page-socket');
      ws.onopen = () => resolve('open');
      ws.onerror = () => resolve('failed');
    } catch {
      resolve('failed');
    }
  });
  const sheet = new Promise((resolve) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = base + '/page-style.css';
    link.onload = () => resolve('loaded');
    link.onerror = () => resolve('failed');
    document.head.appendChild(link);
  });
  navigator.sendBeacon?.(base + '/page-beacon', 'x');
  Promise.all([picture, fetched, socket, sheet]).then(([picture, fetched, socket, sheet]) =>
    setTimeout(() => done({ picture, fetched, socket, sheet, refused: [...new Set(refused)].sort() }), 500));
`;

test('remote picture sources and the page’s own requests never reach the network', async (t) => {
  const listener = await startListener();
  t.after(() => listener.close());
  const base = `http://127.0.0.1:${listener.port}`;

  const home = freshHome();
  const { id } = invoke(home, 'create_note');
  const content =
    '<p>remote</p>' +
    `<img data-image-name="named.png" src="${base}/named.png" alt="named.png">` +
    `<img data-image-name="https.png" src="https://127.0.0.1:${listener.port}/https.png">` +
    `<img data-image-name="relative.png" src="//127.0.0.1:${listener.port}/relative.png">` +
    `<img data-image-name="set.png" src="${base}/set.png" srcset="${base}/srcset.png 2x">` +
    `<img src="${base}/nameless.png" alt="nameless">` +
    `<p style="background-image: url(${base}/style.png)">styled</p>` +
    `<video poster="${base}/poster.png" src="${base}/video.mp4"></video>` +
    `<link rel="stylesheet" href="${base}/stored.css">`;
  invoke(home, 'save_note', { id, title: 'remote', content });

  const { driver } = await openSession(t, { home });
  await withScreenshotOnFailure(t, async () => {
    await waitForMainPage(driver);
    const pictures = await waitFor(
      async () => {
        const found = await driver.executeScript(
          "return [...document.querySelectorAll('.rich-editor-prosemirror img')].map((e) => [e.getAttribute('src'), e.getAttribute('alt')])",
        );
        return found.length === 4 ? found : null;
      },
      { message: 'the note with its pictures to open' },
    );
    assert.deepEqual(pictures, [
      ['quillmere-image://named.png', 'named.png（加载失败）'],
      ['quillmere-image://https.png', 'https.png（加载失败）'],
      ['quillmere-image://relative.png', 'relative.png（加载失败）'],
      ['quillmere-image://set.png', 'set.png（加载失败）'],
    ]);

    const outcome = await driver.executeAsyncScript(requestFromPage, base);
    assert.deepEqual(
      { picture: outcome.picture, fetched: outcome.fetched, socket: outcome.socket, sheet: outcome.sheet },
      { picture: 'failed', fetched: 'failed', socket: 'failed', sheet: 'failed' },
    );
    // The page's policy is in force (the program's own filter stands behind it).
    for (const directive of ['connect-src', 'img-src', 'style-src']) {
      assert.ok(outcome.refused.some((d) => d.startsWith(directive)), `${directive} refused: ${outcome.refused}`);
    }

    // A document of the program's own that carries no policy (a picture shown
    // as a document): only the program's own filter stands between it and the
    // network, and it holds.
    await driver.get('quillmere://localhost/donate-qr.jpg');
    const bare = await driver.executeAsyncScript(requestFromPage, base);
    assert.deepEqual(bare.refused, [], 'no policy in this document');
    assert.deepEqual(
      { picture: bare.picture, fetched: bare.fetched, socket: bare.socket, sheet: bare.sheet },
      { picture: 'failed', fetched: 'failed', socket: 'failed', sheet: 'failed' },
    );

    await sleep(1000);
    assert.deepEqual(listener.seen, [], 'the listener was reached');
  });
});
