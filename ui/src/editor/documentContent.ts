// Between the editor's document and the stored content string.
import { DOMSerializer, Fragment, type Node as PMNode } from '@tiptap/pm/model';
import {
  hasInlineSource,
  imageSchemeUrl,
  markPictureFailed,
  namedPictures,
  normalizeForeignMarkup,
  readContentDocument,
  storageFormOfDocument,
} from '../content/content';
import { knownPictureSource, resolvePictureSource, type KnownSource } from './pictureSources';

const writtenForms = new WeakMap<PMNode, string>();

/**
 * The written form of an editor document: what `normalizeContentForStorage`
 * gives for the editor's HTML. Pictures are serialised with their scheme
 * address instead of the (large) source they show, so writing costs nothing
 * per picture byte.
 */
export function writtenFormOf(doc: PMNode): string {
  const known = writtenForms.get(doc);
  if (known !== undefined) return known;
  const nodes: PMNode[] = [];
  doc.content.forEach((node) => {
    const name = node.type.name === 'image' ? String(node.attrs.imageName ?? '').trim() : '';
    nodes.push(name ? node.type.create({ ...node.attrs, src: imageSchemeUrl(name) }) : node);
  });
  const html = document.implementation.createHTMLDocument('');
  html.body.append(
    DOMSerializer.fromSchema(doc.type.schema).serializeFragment(Fragment.fromArray(nodes), { document: html }),
  );
  normalizeForeignMarkup(html);
  const written = storageFormOfDocument(html);
  writtenForms.set(doc, written);
  return written;
}

/**
 * Gives every line of a paragraph a paragraph of its own. The editor has no
 * line-break node: a `br` (as in content read from plain text) would otherwise
 * become a space and the lines would run together. A `br` that ends a
 * paragraph only closes its last line, as a browser shows it.
 */
export function splitLineBreaks(doc: Document): void {
  for (const p of Array.from(doc.querySelectorAll('p'))) {
    const children = Array.from(p.childNodes);
    if (!children.some((child) => child.nodeName === 'BR')) continue;
    const lines: Node[][] = [[]];
    for (const child of children) {
      if (child.nodeName === 'BR') lines.push([]);
      else lines[lines.length - 1].push(child);
    }
    if (lines.length > 1 && lines[lines.length - 1].length === 0) lines.pop();
    p.replaceWith(
      ...lines.map((nodes) => {
        const line = doc.createElement('p');
        line.append(...nodes);
        return line;
      }),
    );
  }
}

/** A value read for the editor: the document to show and its comparable written form. */
export interface PreparedContent {
  doc: Document;
  comparable: string;
}

function finishPreparing(doc: Document, pictures: ReturnType<typeof namedPictures>, sources: KnownSource[]): PreparedContent {
  pictures.forEach(({ img, name }, index) => {
    if (!sources[index].ok) markPictureFailed(img, name);
  });
  // The comparable form is taken before the shown sources go in: it replaces
  // them by the scheme address anyway, and this keeps picture bytes out of it.
  const comparable = storageFormOfDocument(doc.cloneNode(true) as Document);
  pictures.forEach(({ img }, index) => {
    const known = sources[index];
    if (known.ok) img.setAttribute('src', known.source);
  });
  return { doc, comparable };
}

/**
 * Reads a value for display: normalised, lines split into paragraphs, every
 * named picture showing its resolved source (or marked as failed). Settles
 * synchronously when every picture's source is already known, so loading the
 * echo of an edit never waits.
 */
export function prepareForEditor(value: string): PreparedContent | Promise<PreparedContent> {
  const doc = readContentDocument(value);
  splitLineBreaks(doc);
  const pictures = namedPictures(doc).filter(({ img }) => !hasInlineSource(img));
  const known = pictures.map(({ name }) => knownPictureSource(name));
  if (known.every((entry) => entry !== undefined)) return finishPreparing(doc, pictures, known as KnownSource[]);
  return Promise.all(
    pictures.map(({ name }) =>
      resolvePictureSource(name).then(
        (source): KnownSource => ({ ok: true, source }),
        (error: unknown): KnownSource => ({ ok: false, error }),
      ),
    ),
  ).then((sources) => finishPreparing(doc, pictures, sources));
}
