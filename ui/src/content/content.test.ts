// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  contentToPlainText,
  fileLinkPath,
  getImageName,
  imageNameFromSource,
  normalizeContentForStorage,
  noteIdFromHref,
  parseHtml,
  pathDisplayName,
  prepareContentForEditor,
  setImageName,
  toFileLinkHref,
  toHtmlContent,
  toNoteLinkHref,
} from './content';
import noteLinkCases from '../../../tests/cases/note_links.json';

const img = (attrs: string) => parseHtml(`<img ${attrs}>`).querySelector('img')!;

describe('toHtmlContent', () => {
  it.each([
    ['', '<p></p>'],
    ['   \n\t ', '<p></p>'],
    ['a < b && c', '<p>a &lt; b &amp;&amp; c</p>'],
    [`say "hi" it's 1>0`, '<p>say &quot;hi&quot; it&#39;s 1&gt;0</p>'],
    ['one\ntwo', '<p>one<br>two</p>'],
    ['one\r\ntwo\rthree', '<p>one<br>two\rthree</p>'],
    ['  padded  ', '<p>  padded  </p>'],
    ['&amp;', '<p>&amp;amp;</p>'],
  ])('reads plain text %j as one paragraph', (content, html) => {
    expect(toHtmlContent(content)).toBe(html);
  });

  it.each(['x<y>', '<p>a</p>', 'text </B> more', '<a\nhref="x">', 'a <b then later >'])(
    'takes %j as HTML, unchanged',
    (content) => {
      expect(toHtmlContent(content)).toBe(content);
    },
  );

  it.each(['1 < 2', '<3 and >', '< p>', 'a <1> b', 'a <br/'])('treats %j without a tag as plain text', (content) => {
    expect(toHtmlContent(content).startsWith('<p>')).toBe(true);
    expect(toHtmlContent(content)).toContain('&lt;');
  });
});

describe('normalizeContentForStorage', () => {
  it.each([
    ['empty content', '', '<p></p>'],
    ['plain text with a tag-less angle bracket', 'a<b & c', '<p>a&lt;b &amp; c</p>'],
    ['the written form, unchanged', '<p>x</p><p></p>', '<p>x</p><p></p>'],
    ['white space around the body', '  <p>x</p>\n', '<p>x</p>'],
    ['markup that leaves nothing', '<div></div>', '<div></div>'],
    ['a comment, which holds no tag', '<!-- c -->', '<p>&lt;!-- c --&gt;</p>'],
    [
      'an ordered list, numbered from 1 whatever it says',
      '<ol start="5"><li>a</li><li> b  c </li><li>d</li></ol>',
      '<p>1. a</p><p>2. b c</p><p>3. d</p>',
    ],
    ['an unordered list', '<ul><li>x</li><li>y</li></ul>', '<p>- x</p><p>- y</p>'],
    [
      'a nested list, which joins its parent item',
      '<ul><li>top\n  <ol><li>inner</li></ol></li><li>next</li></ul>',
      '<p>- top inner</p><p>- next</p>',
    ],
    ['list children that are not items', '<ul><p>stray</p><li>kept</li></ul>', '<p>- kept</p>'],
    ['a heading with a link', '<h2>Title <a href="https://x.org">link</a></h2>', '<p>Title link</p>'],
    ['a quotation and code', '<blockquote>  q\n  uote </blockquote><pre>a\n  b</pre>', '<p>q uote</p><p>a b</p>'],
    [
      'formatting, unwrapped',
      '<p><strong>b</strong> <em>i</em> <span style="color:red">s<code>c</code></span></p>',
      '<p>b i sc</p>',
    ],
    ['an unnamed picture with alt text', '<p>a<img src="https://x/y.png" alt=" logo ">b</p>', '<p>a logo b</p>'],
    ['an unnamed picture without alt text', '<p>a<img src="https://x/y.png">b</p>', '<p>a b</p>'],
    [
      'a named picture showing a data source',
      '<img src="data:image/png;base64,AAAA" data-image-name="img-1.png" alt="img-1.png">',
      '<img src="quillmere-image://img-1.png" data-image-name="img-1.png" alt="img-1.png">',
    ],
    [
      'a picture named only by its scheme source',
      '<img src="quillmere-image://my%20pic.png">',
      '<img src="quillmere-image://my%20pic.png" data-image-name="my pic.png">',
    ],
    [
      'a picture named by the old imageName attribute',
      '<img imageName=" a b.png " src="x">',
      '<img src="quillmere-image://a%20b.png" data-image-name="a b.png">',
    ],
    ['a div and a line break stay', '<div>a<br>b</div>', '<div>a<br>b</div>'],
    [
      'a picture marked as failed to load is written with its own name as its text',
      '<img src="quillmere-image://gone.png" data-image-name="gone.png" alt="gone.png（加载失败）">',
      '<img src="quillmere-image://gone.png" data-image-name="gone.png" alt="gone.png">',
    ],
    [
      'a failure mark alone leaves no text',
      '<img data-image-name="g.png" alt="（加载失败）">',
      '<img data-image-name="g.png" src="quillmere-image://g.png">',
    ],
    [
      'the mark inside the text is the user’s own',
      '<img data-image-name="g.png" alt="（加载失败）截图">',
      '<img data-image-name="g.png" alt="（加载失败）截图" src="quillmere-image://g.png">',
    ],
  ])('%s', (_name, content, written) => {
    expect(normalizeContentForStorage(content)).toBe(written);
  });

  it('writes a named picture with its encoded scheme source and its name unencoded', () => {
    const written = normalizeContentForStorage('<img src="blob:whatever" data-image-name="报告 1/2.png" alt="x">');
    const element = parseHtml(written).querySelector('img')!;
    expect(element.getAttribute('src')).toBe('quillmere-image://%E6%8A%A5%E5%91%8A%201%2F2.png');
    expect(element.getAttribute('data-image-name')).toBe('报告 1/2.png');
  });

  it.each([
    [
      'a list, formatting and a picture',
      '<ul><li>a</li></ul><p><b>x</b></p><img src="data:," data-image-name="p.png">',
    ],
    // Found by fuzzing: serialised once, this reads back as another tree.
    ['a table and a broken tag name inside a paragraph', '<p>&gt;:x<table><tr><td&nbsp;>c正/</p>'],
  ])('gives equal forms for a note and its own written form: %s', (_, note) => {
    const once = normalizeContentForStorage(note);
    expect(normalizeContentForStorage(once)).toBe(once);
  });
});

describe('contentToPlainText', () => {
  it.each([
    ['', ''],
    ['    ', ''],
    ['one\ntwo', 'onetwo'],
    ['<p>A</p><p>B</p>', 'AB'],
    ['<p>a\u00A0\u00A0b\u3000c\n\td</p>', 'a b c d'],
    ['<p>x<img src="quillmere-image://p.png" alt=" p.png ">y</p>', 'x p.png y'],
    ['<p>x<img src="quillmere-image://p.png">y</p>', 'x [图片] y'],
    ['<p>x<img src="q" alt="   ">y</p>', 'x [图片] y'],
    ['<ul><li>a</li><li>b</li></ul>', 'ab'],
    ['<p>a<br>b</p>', 'ab'],
    ['1 < 2 & 3', '1 < 2 & 3'],
    ['<p>&lt;tag&gt; &amp;</p>', '<tag> &'],
  ])('reads %j as %j', (content, text) => {
    expect(contentToPlainText(content)).toBe(text);
  });

  it('runs nothing in the content it reads', () => {
    (globalThis as { pwned?: boolean }).pwned = false;
    expect(
      contentToPlainText('<img src="x" onerror="globalThis.pwned = true"><script>globalThis.pwned = true</script>ok'),
    ).toContain('ok');
    expect((globalThis as { pwned?: boolean }).pwned).toBe(false);
  });
});

describe('prepareContentForEditor', () => {
  it('shows each named picture from the resolver and marks the ones that fail', async () => {
    const asked: string[] = [];
    const html = await prepareContentForEditor(
      '<p>t</p><img src="quillmere-image://a.png" alt="a.png"><img src="quillmere-image://gone.png" alt="gone.png"><img src="data:image/png;base64,QQ==" data-image-name="c.png">',
      async (name) => {
        asked.push(name);
        if (name === 'gone.png') throw '图片文件不存在';
        return `data:image/png;base64,${name}`;
      },
    );
    const [a, gone, c] = Array.from(parseHtml(html).querySelectorAll('img'));
    expect(a.getAttribute('src')).toBe('data:image/png;base64,a.png');
    expect(a.getAttribute('data-image-name')).toBe('a.png');
    expect(gone.getAttribute('src')).toBe('quillmere-image://gone.png');
    expect(gone.getAttribute('alt')).toBe('gone.png（加载失败）');
    expect(c.getAttribute('src')).toBe('data:image/png;base64,QQ==');
    expect(asked.sort()).toEqual(['a.png', 'gone.png']);
  });

  it.each([
    'http://127.0.0.1:9/x.png',
    'https://example.invalid/x.png',
    '//127.0.0.1:9/x.png',
    ' HTTP://127.0.0.1:9/x.png',
    'ftp://127.0.0.1:9/x.png',
    'blob:http://127.0.0.1:9/1',
  ])('shows a named picture whose stored source is %j as failed, never from that source', async (src) => {
    const html = await prepareContentForEditor(`<img data-image-name="r.png" src="${src}">`, async () => {
      throw '图片文件不存在';
    });
    const [img] = Array.from(parseHtml(html).querySelectorAll('img'));
    expect(img.getAttribute('src')).toBe('quillmere-image://r.png');
    expect(img.getAttribute('alt')).toBe('r.png（加载失败）');
    expect(html).not.toContain('127.0.0.1');
  });

  it('asks for every picture at once, whatever order the answers come in', async () => {
    const pending: Array<() => void> = [];
    const prepared = prepareContentForEditor(
      '<img src="quillmere-image://1.png"><img src="quillmere-image://2.png">',
      (name) => new Promise((resolve) => pending.push(() => resolve(`data:,${name}`))),
    );
    await Promise.resolve();
    expect(pending).toHaveLength(2);
    pending[1]();
    pending[0]();
    const srcs = Array.from(parseHtml(await prepared).querySelectorAll('img')).map((e) => e.getAttribute('src'));
    expect(srcs).toEqual(['data:,1.png', 'data:,2.png']);
  });

  it('normalises foreign markup and reads empty content as one empty paragraph', async () => {
    const resolver = async () => 'never';
    expect(await prepareContentForEditor('<ol><li>x</li></ol>', resolver)).toBe('<p>1. x</p>');
    expect(await prepareContentForEditor('  ', resolver)).toBe('<p></p>');
  });
});

describe('picture names', () => {
  it.each([
    ['data-image-name="  a.png "', 'a.png'],
    ['data-image-name="a.png" imageName="b.png"', 'a.png'],
    ['data-image-name="  " imagename="b.png"', 'b.png'],
    ['IMAGENAME="c.png"', 'c.png'],
    ['src=" quillmere-image://d%20e.png "', 'd e.png'],
    ['src="quillmere-image://bad%E0%A4%A.png"', 'bad%E0%A4%A.png'],
    ['src="Quillmere-Image://x.png"', null],
    ['src="quillmere-image://"', null],
    ['src="https://x/y.png"', null],
    ['', null],
  ])('an img with %s is named %j', (attrs, name) => {
    expect(getImageName(img(attrs))).toBe(name);
  });

  it('setImageName writes data-image-name and drops imageName', () => {
    const element = img('imageName="old.png"');
    setImageName(element, 'new.png');
    expect(element.outerHTML).toBe('<img data-image-name="new.png">');
  });

  it.each([
    ['quillmere-image://a%2Fb.png', 'a/b.png'],
    ['https://x', null],
    ['', null],
  ])('imageNameFromSource(%j) is %j', (source, name) => {
    expect(imageNameFromSource(source)).toBe(name);
  });
});

describe('file links', () => {
  it.each([
    ['/Users/me/a b.txt', 'quillmere-file://%2FUsers%2Fme%2Fa%20b.txt'],
    ['  /tmp/x  ', 'quillmere-file://%2Ftmp%2Fx'],
    ['file:///Users/me/x.txt', 'quillmere-file://Users%2Fme%2Fx.txt'],
    ['FILE:C:\\docs\\a.pdf', 'quillmere-file://C%3A%5Cdocs%5Ca.pdf'],
    ["it's (1)!~*.txt", "quillmere-file://it's%20(1)!~*.txt"],
    ['报告.pdf', 'quillmere-file://%E6%8A%A5%E5%91%8A.pdf'],
    ['bad\uD800pair', 'quillmere-file://bad%EF%BF%BDpair'],
    ['    ', ''],
    ['file:///', ''],
  ])('toFileLinkHref(%j) is %j', (path, href) => {
    expect(toFileLinkHref(path)).toBe(href);
  });

  it.each([
    ['quillmere-file://%2FUsers%2Fme%2Fa%20b.txt', '/Users/me/a b.txt'],
    [' quillmere-file://%E0%A4%A ', '%E0%A4%A'],
    ['file:///etc/hosts', 'etc/hosts'],
    ['/plain/path', '/plain/path'],
    ['   ', ''],
  ])('fileLinkPath(%j) is %j', (href, path) => {
    expect(fileLinkPath(href)).toBe(path);
  });

  it('reads back the path it wrote', () => {
    const path = '/Users/me/报告 (final)#1?.pdf';
    expect(fileLinkPath(toFileLinkHref(path))).toBe(path);
  });
});

describe('note links', () => {
  it.each([
    [12, 'quillmere-note://12'],
    [7.9, 'quillmere-note://7'],
    [0, ''],
    [-4, ''],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
    [1e21, 'quillmere-note://1000000000000000000000'],
  ])('toNoteLinkHref(%j) is %j', (id, href) => {
    expect(toNoteLinkHref(id)).toBe(href);
  });

  // The native core reads note links from the same table.
  it.each(noteLinkCases.hrefs.map(({ href, id }) => [href, id] as const))('noteIdFromHref(%j) is %j', (href, id) => {
    expect(noteIdFromHref(href)).toBe(id);
  });
});

describe('pathDisplayName', () => {
  it.each([
    ['/Users/me/报告.pdf', '报告.pdf'],
    ['quillmere-file://%2FUsers%2Fme%2Fdocs%2F', 'docs'],
    ['C:\\Users\\me\\a.txt', 'a.txt'],
    ['img-20240101-000000-000000001.png', 'img-20240101-000000-000000001.png'],
    ['/', '/'],
    ['file:///', ''],
    ['', ''],
  ])('of %j is %j', (path, name) => {
    expect(pathDisplayName(path)).toBe(name);
  });
});

describe('the stored form read again', () => {
  it.each([
    ['a nameless picture whose text holds an ampersand', '<img alt="a & b">'],
    ['formatting around text with an angle bracket', '<b>1 &lt; 2</b>'],
    ['formatting around text on two lines', '<i>a\nb</i>'],
  ])('is the same note for %s', (_name, content) => {
    const stored = normalizeContentForStorage(content);
    expect(normalizeContentForStorage(stored)).toBe(stored);
    expect(contentToPlainText(stored)).toBe(contentToPlainText(content));
  });
});
