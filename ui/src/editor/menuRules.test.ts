import { describe, expect, it } from 'vitest';
import { pictureExtension, tidyCopyText } from './clipboard';
import { isAllowedLinkHref } from './extensions';
import { labelExtension, looksLikeWebAddress, normalizeWebHref, placeMenu } from './menuRules';
import { toLineFeeds, trimLineFeeds } from './text';

describe('placeMenu', () => {
  const view = { width: 1000, height: 700 };
  const menu = { width: 180, height: 200 };
  it.each([
    ['inside the window', { x: 300, y: 200 }, { x: 300, y: 200 }],
    ['near the right edge', { x: 950, y: 200 }, { x: 808, y: 200 }],
    ['near the bottom edge', { x: 300, y: 650 }, { x: 300, y: 488 }],
    ['near the top left corner', { x: 3, y: 5 }, { x: 12, y: 12 }],
  ])('keeps 12 pixels from the edges %s', (_name, point, placed) => {
    expect(placeMenu(point, menu, view)).toEqual(placed);
  });

  it('holds a menu wider than the window at 12 pixels from the left', () => {
    expect(placeMenu({ x: 150, y: 40 }, { width: 400, height: 50 }, { width: 300, height: 700 })).toEqual({
      x: 12,
      y: 40,
    });
  });
});

describe('web link targets', () => {
  it.each([
    ['https://example.org/x', true],
    ['HTTP://x', true],
    ['mailto:me@x.org', true],
    ['example.com', true],
    ['sub.example.co/path?q', true],
    ['my_host-1.example.io/', true],
    ['example.c', false],
    ['example.com:8080', false],
    ['hello world', false],
    ['ftp://x', false],
    ['', false],
  ])('looksLikeWebAddress(%j) is %j', (text, looks) => {
    expect(looksLikeWebAddress(text)).toBe(looks);
  });

  it.each([
    ['example.com', 'https://example.com'],
    ['https://x.org', 'https://x.org'],
    ['ftp://files.x', 'ftp://files.x'],
    ['MAILTO:me@x.org', 'MAILTO:me@x.org'],
    ['mailto me', 'https://mailto me'],
    ['javascript:alert(1)', 'https://javascript:alert(1)'],
    ['1http://x', 'https://1http://x'],
  ])('normalizeWebHref(%j) is %j', (target, href) => {
    expect(normalizeWebHref(target)).toBe(href);
  });

  it.each([
    ['https://x.org', true],
    ['mailto:a@b', true],
    ['quillmere-file://%2Ftmp', true],
    ['quillmere-note://3', true],
    ['javascript:alert(1)', false],
    [' java\nscript:alert(1)', false],
    ['JavaScript://alert(1)', false],
    ['data:text/html,x', false],
    ['vbscript:x', false],
  ])('isAllowedLinkHref(%j) is %j', (href, allowed) => {
    expect(isAllowedLinkHref(href)).toBe(allowed);
  });
});

describe('labelExtension', () => {
  it.each([
    ['photo.PNG', 'png'],
    ['a.b.jpeg', 'jpeg'],
    ['img-1', null],
    ['trailing.', null],
    ['odd.tar-gz', null],
  ])('of %j is %j', (label, extension) => {
    expect(labelExtension(label)).toBe(extension);
  });
});

describe('text rules', () => {
  it.each([
    ['a\r\nb\rc\nd', 'a\nb\nc\nd'],
    ['\r\r\n', '\n\n'],
  ])('toLineFeeds(%j)', (text, result) => {
    expect(toLineFeeds(text)).toBe(result);
  });

  it.each([
    ['\r\n\n a \n\n b \r\n', ' a \n\n b '],
    ['\n\n', ''],
    ['  ', '  '],
  ])('trimLineFeeds(%j)', (text, result) => {
    expect(trimLineFeeds(text)).toBe(result);
  });

  it.each([
    ['a \t\nb\u00A0c\n\n\n\nd\r\n  ', 'a\nb c\n\nd'],
    ['x\n', 'x'],
  ])('tidyCopyText(%j)', (text, result) => {
    expect(tidyCopyText(text)).toBe(result);
  });

  it.each([
    ['image/jpeg', 'jpg'],
    ['image/webp', 'webp'],
    ['image/gif', 'gif'],
    ['image/bmp', 'bmp'],
    ['image/png', 'png'],
    ['image/tiff', 'png'],
    ['', 'png'],
  ])('pictureExtension(%j) is %j', (type, extension) => {
    expect(pictureExtension(type)).toBe(extension);
  });
});
