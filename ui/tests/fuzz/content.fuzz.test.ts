// @vitest-environment jsdom
// Fuzzing of the content reader: the seeds in fuzz/corpus/content, notes built
// the way the editor writes them, and random mutations of both, for a fixed
// time (QUILLMERE_FUZZ_SECONDS, 20 unless set). A seed for the random numbers
// is printed; QUILLMERE_FUZZ_SEED repeats a run. A failing input is kept in
// test-artifacts/fuzz/.
//
// What must hold for every input:
//   - no reading or writing function throws;
//   - the stored form is stable: writing what was written changes nothing, so
//     opening and saving a note again never rewrites it;
// and for notes in the editor's own form:
//   - their text, links and picture names come back from the stored form
//     exactly, and their plain-text reading is their text;
//   - shown with every picture failing to load and saved again, no failure
//     mark is written and every picture keeps its stored reference.
import { appendFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  FILE_SCHEME,
  NOTE_SCHEME,
  PICTURE_FAILED_SUFFIX,
  PICTURE_PLACEHOLDER,
  contentToPlainText,
  fileLinkPath,
  imageSchemeUrl,
  namedPictures,
  noteIdFromHref,
  normalizeContentForStorage,
  pathDisplayName,
  prepareContentForEditor,
  readContentDocument,
  toFileLinkHref,
  toHtmlContent,
} from '../../src/content/content';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const seedDir = path.join(root, 'fuzz', 'corpus', 'content');
const artifacts = path.join(root, 'test-artifacts', 'fuzz');
const seconds = Number(process.env.QUILLMERE_FUZZ_SECONDS ?? 20);
const seed = Number(process.env.QUILLMERE_FUZZ_SEED ?? Date.now() % 2 ** 31);

/** mulberry32: small, fast and repeatable from its seed. */
function random(state: number): () => number {
  let a = state >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rand = random(seed);
const below = (n: number) => Math.floor(rand() * n);
const pick = <T>(items: readonly T[]): T => items[below(items.length)];

// Pieces a mutation inserts: markup the reader meets in stored and foreign notes.
const SNIPPETS = [
  '<p>', '</p>', '<br>', '<div>', '</div>', '<a href="https://x.org">', '</a>',
  `<a href="${NOTE_SCHEME}7" data-link-kind="note">`, `<a href="${FILE_SCHEME}%2Ftmp" data-link-kind="file">`,
  '<img data-image-name="a.png">', `<img src="${imageSchemeUrl('b c.png')}">`, '<img alt="x">', '<img>',
  '<ol>', '<ul>', '<li>', '</li>', '</ol>', '<h1>', '</h1>', '<pre>', '<blockquote>', '<strong>', '</em>',
  '<span>', '<table>', '<td>', '<form>', '<template>', '<svg>', '<math>', '<select>', '<textarea>',
  '<script>', '</script>', '<style>', '<!--', '-->', '<![CDATA[', '&amp;', '&lt;', '&#0;', '&nbsp;',
  '&#x1F600;', '&', '<', '>', '"', "'", '=', '\n', '\r\n', '\t', ' ', '\u00a0', '\u0000', '\ud800',
  '（加载失败）', '[图片]', '笔记', '😀', '%', '%E4%B8', 'data:image/png;base64,QUJD',
];
const TEXT_CHARS = [...'abcxyz019 &<>"\'%#?/\\=:;.-_ \t\n', '\u00a0', '正', '文', '笔', '记', '😀', 'é', '\u200b'];
const NAME_CHARS = [...'abcxyz0189-_.%#? ', '图', '片', '😀'];

function randomText(max: number, chars: readonly string[] = TEXT_CHARS): string {
  let text = '';
  const length = below(max + 1);
  for (let i = 0; i < length; i++) text += pick(chars);
  return text;
}

function randomUnicode(): string {
  const ranges = [
    [0x20, 0x7e],
    [0x80, 0x2ff],
    [0x3000, 0x303f],
    [0x4e00, 0x9fff],
    [0xd800, 0xdfff],
    [0xfff0, 0xffff],
    [0x1f600, 0x1f64f],
  ];
  const [low, high] = pick(ranges);
  return String.fromCodePoint(low + below(high - low + 1));
}

function mutate(input: string): string {
  let text = input;
  const steps = 1 + below(6);
  for (let i = 0; i < steps; i++) {
    const at = below(text.length + 1);
    switch (below(6)) {
      case 0:
        text = text.slice(0, at) + pick(SNIPPETS) + text.slice(at);
        break;
      case 1:
        text = text.slice(0, at) + text.slice(at + 1 + below(12));
        break;
      case 2: {
        const from = below(text.length + 1);
        const piece = text.slice(from, from + 1 + below(40));
        text = text.slice(0, at) + piece + text.slice(at);
        break;
      }
      case 3:
        text = text.slice(0, at) + randomUnicode() + text.slice(at + 1);
        break;
      case 4:
        text = text.slice(0, at) + randomText(8) + text.slice(at);
        break;
      default:
        text = text.slice(0, at) + pick(corpus).slice(0, below(60)) + text.slice(at);
    }
  }
  return text.length > 20000 ? text.slice(0, 20000) : text;
}

const escapeText = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escapeAttribute = (text: string) => escapeText(text).replace(/"/g, '&quot;');
const collapse = (text: string) => text.replace(/\u00A0/g, ' ').replace(/\s+/g, ' ').trim();

type Run = { text: string } | { text: string; href: string; kind: 'web' | 'file' | 'note' };
type Block = { runs: Run[] } | { picture: string };

/** A note as the editor writes it: paragraphs of text and links, and named pictures. */
function editorNote(): { html: string; blocks: Block[] } {
  const blocks: Block[] = [];
  const count = 1 + below(6);
  for (let i = 0; i < count; i++) {
    if (below(4) === 0) {
      // Stored names never start or end with white space.
      blocks.push({ picture: `img-${randomText(6, NAME_CHARS).trim() || 'x'}.png` });
      continue;
    }
    const runs: Run[] = [];
    const runCount = below(4);
    for (let j = 0; j < runCount; j++) {
      const text = randomText(12);
      if (below(3) > 0 || text === '') {
        runs.push({ text });
        continue;
      }
      const kind = pick(['web', 'file', 'note'] as const);
      const href =
        kind === 'web'
          ? `https://example.org/${encodeURIComponent(randomText(5))}`
          : kind === 'file'
            ? toFileLinkHref(`/tmp/${randomText(6, NAME_CHARS)}x`)
            : `${NOTE_SCHEME}${1 + below(500)}`;
      runs.push({ text, href, kind });
    }
    blocks.push({ runs });
  }
  const html = blocks
    .map((block) => {
      if ('picture' in block) {
        return `<img src="${imageSchemeUrl(block.picture)}" data-image-name="${escapeAttribute(block.picture)}">`;
      }
      const inner = block.runs
        .map((run) =>
          'href' in run
            ? `<a href="${escapeAttribute(run.href)}" data-link-kind="${run.kind}">${escapeText(run.text)}</a>`
            : escapeText(run.text),
        )
        .join('');
      return `<p>${inner}</p>`;
    })
    .join('');
  return { html, blocks };
}

function plainTextOf(blocks: Block[]): string {
  return collapse(
    blocks.map((block) => ('picture' in block ? ` ${PICTURE_PLACEHOLDER} ` : block.runs.map((run) => run.text).join(''))).join(''),
  );
}

const corpus = readdirSync(seedDir)
  .sort()
  .map((name) => readFileSync(path.join(seedDir, name), 'utf8'));

function keep(kind: string, input: string): string {
  mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, `content-${kind}-${seed}.html`);
  writeFileSync(file, input);
  return file;
}

/** Runs `check` on `input`; a failure names the kept input and the seed. */
function checked(kind: string, input: string, check: () => void): void {
  try {
    check();
  } catch (error) {
    const file = keep(kind, input);
    throw new Error(`content fuzzing (${kind}, seed ${seed}) failed on ${file}: ${(error as Error).message}`, { cause: error });
  }
}

/** The properties every input keeps; answers the stored form. */
function checkAnyInput(input: string): string {
  let stored = '';
  checked('any', input, () => {
    toHtmlContent(input);
    contentToPlainText(input);
    namedPictures(readContentDocument(input));
    fileLinkPath(input);
    pathDisplayName(input);
    noteIdFromHref(input);
    toFileLinkHref(input);
    stored = normalizeContentForStorage(input);
    expect(normalizeContentForStorage(stored), 'writing the stored form again changes it').toBe(stored);
  });
  return stored;
}

function checkEditorNote(note: { html: string; blocks: Block[] }): void {
  checked('editor', note.html, () => {
    const stored = checkAnyInput(note.html);
    expect(contentToPlainText(stored), 'the plain-text reading').toBe(plainTextOf(note.blocks));
    const doc = readContentDocument(stored);
    const pictures = namedPictures(doc).map((picture) => picture.name);
    expect(pictures, 'picture names').toEqual(note.blocks.flatMap((block) => ('picture' in block ? [block.picture] : [])));
    const links = Array.from(doc.querySelectorAll('a')).map((a) => [a.getAttribute('href'), a.getAttribute('data-link-kind'), a.textContent]);
    const expected = note.blocks.flatMap((block) =>
      'runs' in block ? block.runs.flatMap((run) => ('href' in run && run.text !== '' ? [[run.href, run.kind, run.text]] : [])) : [],
    );
    // Adjacent links with one target merge in the editor, never here.
    expect(links, 'links').toEqual(expected);
  });
}

/**
 * A note whose pictures all fail to load, shown and then saved: the failure
 * mark never reaches the stored form, and every picture keeps its reference.
 */
async function checkFailedPicturesStored(note: { html: string; blocks: Block[] }): Promise<void> {
  const shown = await prepareContentForEditor(note.html, async (name) => {
    throw new Error(`no picture ${name}`);
  });
  checked('failed-pictures', note.html, () => {
    const stored = normalizeContentForStorage(shown);
    expect(stored, 'the stored form of a note whose pictures failed').not.toContain(PICTURE_FAILED_SUFFIX);
    const pictures = namedPictures(readContentDocument(stored)).map(({ img, name }) => [name, img.getAttribute('src')]);
    const names = note.blocks.flatMap((block) => ('picture' in block ? [block.picture] : []));
    expect(pictures, 'picture references').toEqual(names.map((name) => [name, imageSchemeUrl(name)]));
  });
}

async function checkPrepared(input: string, fail: boolean): Promise<void> {
  await prepareContentForEditor(input, async (name) => {
    if (fail) throw new Error(`no picture ${name}`);
    return `data:image/png;base64,${btoa(encodeURIComponent(name).slice(0, 12))}`;
  }).catch((error: unknown) => {
    const file = keep('prepare', input);
    throw new Error(`prepareContentForEditor threw on ${file} (seed ${seed}): ${String(error)}`);
  });
}

function figure(line: string): void {
  console.log(line);
  if (process.env.QUILLMERE_FIGURES) appendFileSync(process.env.QUILLMERE_FIGURES, `${line}\n`);
}

describe('content reader fuzzing', () => {
  it(
    `keeps notes and stays stable for ${seconds} s of random input`,
    async () => {
      for (const input of corpus) {
        checkAnyInput(input);
        await checkPrepared(input, true);
      }
      const end = Date.now() + seconds * 1000;
      const counts = { mutated: 0, editor: 0 };
      while (Date.now() < end) {
        const note = editorNote();
        checkEditorNote(note);
        counts.editor++;
        const input = mutate(below(2) === 0 ? pick(corpus) : note.html);
        checkAnyInput(input);
        if (counts.mutated % 10 === 0) await checkPrepared(input, below(2) === 0);
        if (counts.editor % 5 === 0) await checkFailedPicturesStored(note);
        counts.mutated++;
      }
      figure(
        `content fuzzing: ${seconds} s, seed ${seed}, ${corpus.length} seeds, ${counts.editor} editor-form notes, ${counts.mutated} mutated inputs, failures 0`,
      );
    },
    (seconds + 120) * 1000,
  );
});
