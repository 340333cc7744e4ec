// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { changedBlocks, contentBlocks, sizeChangeText } from './versionBlocks';

const p = (text: string) => `<p>${text}</p>`;
const picture = (name: string) => `<img data-image-name="${name}" src="quillmere-image://${name}">`;

describe('contentBlocks', () => {
  it('reads paragraphs and pictures in order, plain text as one paragraph', () => {
    expect(contentBlocks(p('一') + picture('img-1.png') + p('二 <a href="https://x">链接</a>'))).toEqual([
      { kind: 'text', text: '一' },
      { kind: 'picture', name: 'img-1.png' },
      { kind: 'text', text: '二 链接' },
    ]);
    expect(contentBlocks('纯文本')).toEqual([{ kind: 'text', text: '纯文本' }]);
    expect(contentBlocks(p('图在段里' + picture('img-2.png')))).toEqual([
      { kind: 'text', text: '图在段里' },
      { kind: 'picture', name: 'img-2.png' },
    ]);
  });
});

describe('changedBlocks', () => {
  const blocks = (...texts: string[]) => contentBlocks(texts.map(p).join(''));
  it.each([
    ['the same text', blocks('a', 'b', 'c'), blocks('a', 'b', 'c'), [false, false, false]],
    ['one paragraph edited', blocks('a', 'b', 'c'), blocks('a', 'B', 'c'), [false, true, false]],
    [
      'a paragraph the note no longer has marks only itself',
      blocks('a', 'x', 'b', 'c'),
      blocks('a', 'b', 'c'),
      [false, true, false, false],
    ],
    ['a paragraph added since marks nothing in the version', blocks('a', 'c'), blocks('a', 'b', 'c'), [false, false]],
    ['everything pasted over', blocks('a', 'b'), blocks('z'), [true, true]],
    ['an empty note now', blocks('a'), [], [true]],
  ])('%s', (_name, version, current, expected) => {
    expect(changedBlocks(version, current)).toEqual(expected);
  });
  it('tells pictures apart by name', () => {
    const version = contentBlocks(picture('img-1.png'));
    expect(changedBlocks(version, contentBlocks(picture('img-2.png')))).toEqual([true]);
    expect(changedBlocks(version, contentBlocks(picture('img-1.png')))).toEqual([false]);
  });
});

describe('sizeChangeText', () => {
  it.each([
    [null, ''],
    [0, '±0 B'],
    [12, '+12 B'],
    [-300, '-300 B'],
    [2048, '+2.0 KB'],
    [-3 * 1024 * 1024, '-3.0 MB'],
  ])('%s → %s', (delta, text) => {
    expect(sizeChangeText(delta)).toBe(text);
  });
});
