// The bridge in the real program answers only the top frame of the program's
// own page: frames that the page's script makes from srcdoc, blob: or data:
// addresses get the handler too, but their messages are refused and run nothing.
import assert from 'node:assert/strict';
import test from 'node:test';

import { openSession, postFromPage, withScreenshotOnFailure } from './harness.mjs';
import { storedNotes } from './lib/page-helpers.mjs';

// Builds one frame per kind of address; each posts create_note through its own
// handler and reports the program's reply (or what the post threw) to the page.
const postFromFrames = `
  const done = arguments[arguments.length - 1];
  const inner = (tag) => '<script>' +
    'const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmere;' +
    'const report = (outcome) => parent.postMessage({ tag: ' + JSON.stringify(tag) + ', outcome }, "*");' +
    'if (!h) report({ noHandler: true });' +
    'else h.postMessage({ kind: "command", name: "create_note", args: {} })' +
    '  .then(report, (e) => report({ thrown: String(e) }));' +
    '<\\/script>';
  const frames = {
    srcdoc: (f) => { f.srcdoc = inner('srcdoc'); },
    'sandboxed srcdoc': (f) => { f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = inner('sandboxed srcdoc'); },
    blob: (f) => { f.src = URL.createObjectURL(new Blob([inner('blob')], { type: 'text/html' })); },
    data: (f) => { f.src = 'data:text/html,' + encodeURIComponent(inner('data')); },
  };
  const outcomes = {};
  window.addEventListener('message', (event) => {
    if (!event.data || !event.data.tag) return;
    outcomes[event.data.tag] = event.data.outcome;
    if (Object.keys(outcomes).length === Object.keys(frames).length) done(outcomes);
  });
  for (const [tag, make] of Object.entries(frames)) {
    const frame = document.createElement('iframe');
    make(frame);
    document.body.appendChild(frame);
  }
`;

test('messages from srcdoc, blob: and data: frames are refused; the page itself is answered', async (t) => {
  const { home, driver } = await openSession(t);
  await withScreenshotOnFailure(t, async () => {
    const outcomes = await driver.executeAsyncScript(postFromFrames);
    for (const tag of ['srcdoc', 'sandboxed srcdoc', 'blob', 'data']) {
      assert.deepEqual(outcomes[tag], { ok: false, error: "only the program's own pages may call it" }, tag);
    }
    assert.deepEqual(storedNotes(home), [], 'no frame created a note');

    const created = await postFromPage(driver, { kind: 'command', name: 'create_note', args: {} });
    assert.equal(created.ok, true, JSON.stringify(created));
    assert.equal(storedNotes(home).length, 1);
  });
});
