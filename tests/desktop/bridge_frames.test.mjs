// The bridge in the real program answers only the top frame of the program's
// own page. The pages' policy already keeps frames from blob: or data:
// addresses from loading and the scripts of srcdoc frames from running; a
// frame that still reaches the handler (here, through the driver) gets its
// messages refused, and they run nothing.
import assert from 'node:assert/strict';
import test from 'node:test';

import { By, openSession, postFromPage, withScreenshotOnFailure } from './harness.mjs';
import { storedNotes } from './lib/page-helpers.mjs';

// One frame per kind of address. A frame whose script runs marks itself and
// posts create_note; answers, once every frame has loaded or been refused,
// which scripts ran and which directives of the policy refused something.
const makeFrames = `
  const done = arguments[arguments.length - 1];
  const inner = (tag) => '<script>window.ran = true; parent.postMessage({ ran: ' + JSON.stringify(tag) + ' }, "*");' +
    'window.webkit.messageHandlers.quillmere.postMessage({ kind: "command", name: "create_note", args: {} });<\\/script>';
  const refused = [];
  const ran = [];
  document.addEventListener('securitypolicyviolation', (event) => refused.push(event.effectiveDirective));
  window.addEventListener('message', (event) => event.data && event.data.ran && ran.push(event.data.ran));
  const frames = {
    srcdoc: (f) => { f.srcdoc = inner('srcdoc'); },
    blob: (f) => { f.src = URL.createObjectURL(new Blob([inner('blob')], { type: 'text/html' })); },
    data: (f) => { f.src = 'data:text/html,' + encodeURIComponent(inner('data')); },
  };
  const loads = Object.entries(frames).map(([tag, make]) => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.id = 'frame-' + tag;
    frame.addEventListener('load', resolve, { once: true });
    make(frame);
    document.body.appendChild(frame);
  }));
  const bothRefused = new Promise((resolve) => {
    const check = () => (refused.filter((d) => d === 'frame-src').length >= 2 ? resolve() : setTimeout(check, 50));
    check();
  });
  Promise.all([...loads, bothRefused]).then(() => setTimeout(() => done({
    ran: [...ran, ...(document.getElementById('frame-srcdoc').contentWindow.ran ? ['srcdoc (marked)'] : [])],
    refused: [...new Set(refused)].sort(),
  }), 200));
`;

test('frames get no script or content past the policy, and the bridge refuses what a frame posts', async (t) => {
  const { home, driver } = await openSession(t);
  await withScreenshotOnFailure(t, async () => {
    const outcome = await driver.executeAsyncScript(makeFrames);
    assert.deepEqual(outcome.ran, [], 'no frame script ran');
    assert.ok(outcome.refused.includes('frame-src'), JSON.stringify(outcome.refused));

    // Frames with no script of their own, reached through the driver.
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const make = (id, sandbox) => new Promise((resolve) => {
        const frame = document.createElement('iframe');
        frame.id = id;
        if (sandbox) frame.setAttribute('sandbox', 'allow-scripts');
        frame.addEventListener('load', resolve, { once: true });
        frame.srcdoc = '<p>' + id + '</p>';
        document.body.appendChild(frame);
      });
      Promise.all([make('plain-srcdoc', false), make('sandboxed-srcdoc', true)]).then(() => done());`);
    for (const id of ['plain-srcdoc', 'sandboxed-srcdoc']) {
      await driver.switchTo().frame(await driver.findElement(By.id(id)));
      const reply = await postFromPage(driver, { kind: 'command', name: 'create_note', args: {} });
      assert.deepEqual(reply, { ok: false, error: "only the program's own pages may call it" }, id);
      await driver.switchTo().defaultContent();
    }
    assert.deepEqual(storedNotes(home), [], 'no frame created a note');

    const created = await postFromPage(driver, { kind: 'command', name: 'create_note', args: {} });
    assert.equal(created.ok, true, JSON.stringify(created));
    assert.equal(storedNotes(home).length, 1);
  });
});
