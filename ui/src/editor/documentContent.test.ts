// @vitest-environment jsdom
import { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import { normalizeContentForStorage, parseHtml } from '../content/content';
import { splitLineBreaks, writtenFormOf } from './documentContent';
import { createEditorExtensions } from './extensions';
import { noteReferenceRunNear, relabelNoteReferences } from './linkRuns';

let editor: Editor | undefined;
afterEach(() => editor?.destroy());

function editorWith(html: string): Editor {
  editor = new Editor({ extensions: createEditorExtensions(''), content: html });
  return editor;
}

describe('writtenFormOf', () => {
  it.each([
    ['an empty document', '<p></p>'],
    ['text and an empty paragraph', '<p>a &amp; b</p><p></p><p>c</p>'],
    [
      'a picture showing its data',
      '<p>x</p><img class="editor-image" src="data:image/png;base64,QUJD" alt="p.png" data-image-name="p.png"><p>y</p>',
    ],
    [
      'links of the three kinds',
      '<p><a href="https://x.org" data-link-kind="web">w</a> <a href="quillmere-file://%2Ftmp" data-link-kind="file">f</a> <a href="quillmere-note://2" data-link-kind="note">n</a></p>',
    ],
  ])('matches the stored form of the editor HTML for %s', (_name, html) => {
    const e = editorWith(html);
    expect(writtenFormOf(e.state.doc)).toBe(normalizeContentForStorage(e.getHTML()));
  });

  it('writes a picture by its scheme address and keeps the link targets the editor reads', () => {
    const e = editorWith(
      '<img src="data:image/png;base64,QUJD" data-image-name="a b.png" alt="a b.png"><p><a href="quillmere-file://%2Fx" data-link-kind="file">x</a><a href="javascript:alert(1)">bad</a></p>',
    );
    const written = parseHtml(writtenFormOf(e.state.doc));
    expect(written.querySelector('img')!.getAttribute('src')).toBe('quillmere-image://a%20b.png');
    const links = Array.from(written.querySelectorAll('a'));
    expect(links.map((a) => [a.getAttribute('href'), a.getAttribute('data-link-kind')])).toEqual([
      ['quillmere-file://%2Fx', 'file'],
    ]);
    expect(links[0].getAttribute('target')).toBe('_blank');
    expect(written.body.textContent).toBe('xbad');
  });
});

describe('splitLineBreaks', () => {
  it.each([
    ['<p>a<br>b</p>', '<p>a</p><p>b</p>'],
    ['<p>a<br><br>b</p>', '<p>a</p><p></p><p>b</p>'],
    ['<p>a<br></p>', '<p>a</p>'],
    ['<p><br></p>', '<p></p>'],
    ['<p>a<br><br></p>', '<p>a</p><p></p>'],
    ['<p><a href="x">l</a><br>t</p>', '<p><a href="x">l</a></p><p>t</p>'],
    ['<p>plain</p>', '<p>plain</p>'],
  ])('%s becomes %s', (html, split) => {
    const doc = parseHtml(html);
    splitLineBreaks(doc);
    expect(doc.body.innerHTML).toBe(split);
  });
});

describe('note references', () => {
  const ref = (id: number, text: string) => `<a href="quillmere-note://${id}" data-link-kind="note">${text}</a>`;

  it('relabels every reference from its label, or "笔记" and the id for a note that is gone', () => {
    const e = editorWith(
      `<p>a ${ref(1, 'old')} b ${ref(9, '笔记3')} <a href="https://x.org">web</a></p><p>${ref(2, 'Two')}</p>`,
    );
    const labels = new Map([
      [1, '周会'],
      [2, 'Two'],
    ]);
    const tr = relabelNoteReferences(e.state, (id) => labels.get(id));
    expect(tr).not.toBeNull();
    e.view.dispatch(tr!);
    expect(e.getText()).toBe('a 周会 b 笔记9 web\n\nTwo');
    expect(relabelNoteReferences(e.state, (id) => labels.get(id))).toBeNull();
  });

  it('leaves links of other kinds and note links without a valid id alone', () => {
    const e = editorWith(
      `<p><a href="quillmere-note://0" data-link-kind="note">zero</a><a href="quillmere-note://4">web kind</a></p>`,
    );
    expect(relabelNoteReferences(e.state, () => 'X')).toBeNull();
  });

  // "a " stands at 1..3, the reference "ref" at 3..6, " tail" at 6..11.
  it.each([
    ['Backspace right after the reference', 6, 5, true],
    ['Backspace right before the reference', 3, 2, true],
    ['Delete right before the reference', 3, 4, true],
    ['Backspace inside the reference', 4, 3, true],
    ['Backspace in the plain text before it', 2, 1, false],
    ['Delete in the plain text after it', 8, 9, false],
  ])('%s finds it', (_name, caret, other, found) => {
    const e = editorWith(`<p>a ${ref(5, 'ref')} tail</p>`);
    const run = noteReferenceRunNear(e.state.doc, caret, other);
    expect(run !== null).toBe(found);
    if (run) expect([run.from, run.to, run.text]).toEqual([3, 6, 'ref']);
  });
});
