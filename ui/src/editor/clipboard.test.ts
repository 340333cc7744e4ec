// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { pageSelectionText } from './clipboard';

function selectAllOf(html: string): Selection {
  document.body.innerHTML = `<div id="area">${html}</div>`;
  const range = document.createRange();
  range.selectNodeContents(document.getElementById('area')!);
  const selection = window.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
  return selection;
}

describe('pageSelectionText', () => {
  it.each([
    ['two paragraphs', '<p>A</p><p>B</p>', 'A\nB'],
    ['a line break and a picture', '<p>a<br>b<img src="x">c</p>', 'a\nb[图片]c'],
    [
      "the editor's own separator image",
      '<p>a<img class="ProseMirror-separator"><br class="ProseMirror-trailingBreak"></p>',
      'a',
    ],
    ['blank lines, cut to one', '<p>a</p><p></p><p><br></p><p></p><p>b</p>', 'a\n\nb'],
    ['spaces before line ends and no-break spaces', '<p>a \t</p><p>b\u00A0c</p>', 'a\nb c'],
    ['lists and headings', '<h2>T</h2><ul><li>x</li><li>y</li></ul>', 'T\nx\ny'],
    ['inline elements', '<p><a href="#">l</a><span>s</span></p>', 'ls'],
  ])('reads %s', (_name, html, text) => {
    expect(pageSelectionText(selectAllOf(html))).toBe(text);
  });

  it('reads nothing from a collapsed selection or none', () => {
    const selection = selectAllOf('<p>x</p>');
    selection.collapseToStart();
    expect(pageSelectionText(selection)).toBe('');
    expect(pageSelectionText(null)).toBe('');
  });
});
