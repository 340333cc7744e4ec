// The stored form of a note's body and every rule for reading it.
//
// A note's content is one string: an HTML fragment of top-level paragraphs and
// picture blocks, or whatever older or foreign text the store happens to hold.
// Every conversion parses the string into an inert document (DOMParser), so
// nothing in a note runs or loads while it is read.

/** Prefix of a pasted picture's address: the picture's stored name follows, percent-encoded. */
export const IMAGE_SCHEME = 'quillmere-image://';
/** Prefix of a link to a file or folder: the path follows, percent-encoded. */
export const FILE_SCHEME = 'quillmere-file://';
/** Prefix of a link to another note: the note's id follows in decimal digits. */
export const NOTE_SCHEME = 'quillmere-note://';

/** Stands for a picture wherever content becomes text without a better name for it. */
export const PICTURE_PLACEHOLDER = '[图片]';
/** Added to a picture's name as its alternative text when its file cannot be shown. */
export const PICTURE_FAILED_SUFFIX = '（加载失败）';

export const EMPTY_CONTENT = '<p></p>';

/** The kinds of link a note holds. */
export type LinkKind = 'web' | 'file' | 'note';

/** Maps a picture's stored name to a source an `img` element can show. */
export type PictureResolver = (name: string) => Promise<string>;

const LIST_SELECTOR = 'ol, ul';
const FORMATTING_SELECTOR = 'strong, b, em, i, s, strike, u, mark, code, span';
const BLOCK_SELECTOR = 'h1, h2, h3, h4, h5, h6, blockquote, pre';

function collapseWhiteSpace(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// encodeURIComponent throws on a lone surrogate; such a character cannot be
// written as UTF-8, so it becomes U+FFFD instead of failing the whole write.
function encodeComponent(text: string): string {
  return encodeURIComponent(
    text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD'),
  );
}

// A malformed escape keeps the text as it was.
function decodeComponent(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function stripFileScheme(text: string): string {
  return text.replace(/^file:\/*/i, '');
}

/** Whether the string holds a tag anywhere: "<", an optional "/", an ASCII letter, and a later ">". */
function holdsTag(content: string): boolean {
  const open = /<\/?[A-Za-z]/.exec(content);
  return open !== null && content.indexOf('>', open.index + open[0].length) !== -1;
}

/** Reads any content as HTML: HTML as it is, plain text as one paragraph with `br` between its lines. */
export function toHtmlContent(content: string): string {
  if (/^\s*$/.test(content)) return EMPTY_CONTENT;
  if (holdsTag(content)) return content;
  return `<p>${escapeHtml(content).replace(/\r?\n/g, '<br>')}</p>`;
}

/** Parses HTML into an inert document: no script runs and no picture loads. */
export function parseHtml(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

function paragraph(doc: Document, text: string): HTMLParagraphElement {
  const p = doc.createElement('p');
  p.textContent = text;
  return p;
}

/**
 * Rewrites markup the program never writes into paragraphs and text, in place:
 * lists become one paragraph per item, pictures without a name become their
 * alternative text, formatting is unwrapped, headings, quotations and code
 * blocks become paragraphs of their text. Links, `div` and `br` stay.
 */
export function normalizeForeignMarkup(doc: Document): void {
  for (const list of Array.from(doc.querySelectorAll(LIST_SELECTOR))) {
    const ordered = list.tagName === 'OL';
    const items = Array.from(list.children).filter((child) => child.tagName === 'LI');
    const paragraphs = items.map((item, index) =>
      paragraph(doc, `${ordered ? `${index + 1}. ` : '- '}${collapseWhiteSpace(item.textContent ?? '')}`),
    );
    list.replaceWith(...paragraphs);
  }

  for (const img of Array.from(doc.querySelectorAll('img'))) {
    const name = getImageName(img);
    if (name !== null) {
      setImageName(img, name);
      continue;
    }
    const alt = (img.getAttribute('alt') ?? '').trim();
    img.replaceWith(doc.createTextNode(alt ? ` ${alt} ` : ' '));
  }

  for (const element of Array.from(doc.querySelectorAll(FORMATTING_SELECTOR))) {
    element.replaceWith(...Array.from(element.childNodes));
  }

  for (const block of Array.from(doc.querySelectorAll(BLOCK_SELECTOR))) {
    block.replaceWith(paragraph(doc, collapseWhiteSpace(block.textContent ?? '')));
  }
}

/** Reads any content into an inert document and normalises foreign markup in it. */
export function readContentDocument(content: string): Document {
  const doc = parseHtml(toHtmlContent(content));
  normalizeForeignMarkup(doc);
  return doc;
}

/** The address under which a picture's stored name is written in content. */
export function imageSchemeUrl(name: string): string {
  return IMAGE_SCHEME + encodeComponent(name);
}

function bodyHtml(doc: Document): string {
  const html = doc.body.innerHTML.trim();
  if (html === '') return EMPTY_CONTENT;
  // Markup without a tag (text left by unwrapped formatting or a picture's
  // alternative text) would be read back as plain text, its "&amp;" shown as
  // written: keep it markup by giving it a paragraph.
  return holdsTag(html) ? html : `<p>${html}</p>`;
}

/**
 * The written form of a document already read and normalised: every named
 * picture points at its scheme address, whatever source it showed. Changes the
 * document's pictures in place.
 */
export function storageFormOfDocument(doc: Document): string {
  for (const img of Array.from(doc.querySelectorAll('img'))) {
    const name = getImageName(img);
    if (name === null) continue;
    setImageName(img, name);
    img.setAttribute('src', imageSchemeUrl(name));
    unmarkPictureFailed(img);
  }
  return bodyHtml(doc);
}

/** How many times at most the written form is read back before it counts as settled. */
const SETTLE_ROUNDS = 4;

/**
 * The form in which content is compared and written: equal results mean equal
 * notes, and writing the result again gives it back unchanged. Markup a
 * browser would never write (a table inside a paragraph, a tag name holding
 * "&nbsp;") can serialise into text that reads back as another tree, so the
 * form is read back until it no longer changes.
 */
export function normalizeContentForStorage(content: string): string {
  let form = storageFormOfDocument(readContentDocument(content));
  for (let round = 0; round < SETTLE_ROUNDS; round++) {
    const again = storageFormOfDocument(readContentDocument(form));
    if (again === form) break;
    form = again;
  }
  return form;
}

/** A named picture of a prepared document, with the name already set on it. */
export interface NamedPicture {
  img: HTMLImageElement;
  name: string;
}

/** The pictures of a document that have a name, each given its name again. */
export function namedPictures(doc: Document): NamedPicture[] {
  const pictures: NamedPicture[] = [];
  for (const img of Array.from(doc.querySelectorAll('img'))) {
    const name = getImageName(img);
    if (name === null) continue;
    setImageName(img, name);
    pictures.push({ img, name });
  }
  return pictures;
}

/** Whether a picture already carries its bytes inline and needs no resolving. */
export function hasInlineSource(img: Element): boolean {
  return (img.getAttribute('src') ?? '').startsWith('data:');
}

/**
 * Marks a picture whose file could not be shown: it points at its own scheme
 * address, which loads nothing, and its alternative text says so. Whatever
 * source the stored content gave it (an address on the network, written by
 * another program) is never shown.
 */
export function markPictureFailed(img: Element, name: string): void {
  img.setAttribute('src', imageSchemeUrl(name));
  img.setAttribute('alt', name + PICTURE_FAILED_SUFFIX);
}

/**
 * Takes the mark of a failed load off a picture's alternative text. The mark
 * tells what happened on this screen at this time; written into the note it
 * would outlive the file's return (and notes saved before kept it).
 */
function unmarkPictureFailed(img: Element): void {
  const alt = img.getAttribute('alt');
  if (alt === null || !alt.endsWith(PICTURE_FAILED_SUFFIX)) return;
  const original = alt.slice(0, -PICTURE_FAILED_SUFFIX.length);
  if (original) img.setAttribute('alt', original);
  else img.removeAttribute('alt');
}

/**
 * Content ready for the editor: normalised, with every named picture showing
 * the source the resolver gives for it. All pictures are resolved at once; a
 * picture whose resolving fails is marked and the rest still show.
 */
export async function prepareContentForEditor(content: string, resolver: PictureResolver): Promise<string> {
  const doc = readContentDocument(content);
  await Promise.all(
    namedPictures(doc).map(async ({ img, name }) => {
      if (hasInlineSource(img)) return;
      try {
        img.setAttribute('src', await resolver(name));
      } catch {
        markPictureFailed(img, name);
      }
    }),
  );
  return bodyHtml(doc);
}

/** The one-line plain-text reading of content, as the list, the search and the counter show it. */
export function contentToPlainText(content: string): string {
  const doc = parseHtml(toHtmlContent(content));
  for (const img of Array.from(doc.querySelectorAll('img'))) {
    const alt = (img.getAttribute('alt') ?? '').trim();
    img.replaceWith(doc.createTextNode(alt ? ` ${alt} ` : ` ${PICTURE_PLACEHOLDER} `));
  }
  return (doc.body.textContent ?? '')
    .replace(/\u00A0/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

/** A picture's stored name: its `data-image-name`, else `imageName`, else read from its scheme address. */
export function getImageName(img: Element): string | null {
  for (const attribute of ['data-image-name', 'imageName']) {
    const value = img.getAttribute(attribute);
    if (value !== null && value.trim() !== '') return value.trim();
  }
  return imageNameFromSource(img.getAttribute('src') ?? '');
}

/** Gives a picture its stored name in the one attribute the program writes. */
export function setImageName(img: Element, name: string): void {
  img.setAttribute('data-image-name', name);
  img.removeAttribute('imageName');
}

/** The stored name in an image scheme address, or null for any other source. */
export function imageNameFromSource(source: string): string | null {
  const src = source.trim();
  if (!src.startsWith(IMAGE_SCHEME)) return null;
  const name = decodeComponent(src.slice(IMAGE_SCHEME.length));
  return name === '' ? null : name;
}

/** A link target for a path typed or pasted by the user; empty when the path names nothing. */
export function toFileLinkHref(path: string): string {
  const rest = stripFileScheme(path.trim());
  return rest === '' ? '' : FILE_SCHEME + encodeComponent(rest);
}

/** The local path that a link target names. */
export function fileLinkPath(href: string): string {
  const target = href.trim();
  if (target === '') return '';
  if (target.startsWith(FILE_SCHEME)) return decodeComponent(target.slice(FILE_SCHEME.length));
  return stripFileScheme(target);
}

/** A link target for a note id; empty for anything but a finite number above 0. */
export function toNoteLinkHref(id: number): string {
  if (typeof id !== 'number' || !Number.isFinite(id) || id <= 0) return '';
  return NOTE_SCHEME + BigInt(Math.trunc(id)).toString();
}

/** The note id that a link target names, or null. */
export function noteIdFromHref(href: string): number | null {
  const target = href.trim();
  if (!target.startsWith(NOTE_SCHEME)) return null;
  const id = Number.parseInt(target.slice(NOTE_SCHEME.length), 10);
  return Number.isNaN(id) || id <= 0 ? null : id;
}

/** The last segment of a path or file link target: a file's or folder's own name. */
export function pathDisplayName(pathOrHref: string): string {
  const path = fileLinkPath(pathOrHref);
  const pieces = path.split(/[\\/]/).filter((piece) => piece !== '');
  return pieces.length > 0 ? pieces[pieces.length - 1] : path;
}
