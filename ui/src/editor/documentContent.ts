// Between the editor's document and the stored content string.
import {
  DOMParser as PMDOMParser,
  DOMSerializer,
  Fragment,
  type Node as PMNode,
  type ParseOptions,
  type Schema,
} from '@tiptap/pm/model';
import {
  hasInlineSource,
  imageSchemeUrl,
  markPictureFailed,
  namedPictures,
  type NamedPicture,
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

/** A value read for the editor: its document, its comparable written form and the sources its pictures show. */
export interface PreparedContent {
  doc: Document;
  comparable: string;
  /** The displayable source of each resolved picture, by stored name. */
  sources: ReadonlyMap<string, string>;
}

function finishPreparing(doc: Document, pictures: NamedPicture[], known: KnownSource[]): PreparedContent {
  const sources = new Map<string, string>();
  pictures.forEach(({ img, name }, index) => {
    const entry = known[index];
    if (entry.ok) sources.set(name, entry.source);
    else markPictureFailed(img, name);
  });
  return { doc, comparable: storageFormOfDocument(doc.cloneNode(true) as Document), sources };
}

/**
 * Reads a value for display: normalised, lines split into paragraphs, every
 * named picture resolved (or marked as failed). Settles synchronously when
 * every picture's source is already known, so loading the echo of an edit
 * never waits.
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
  ).then((resolved) => finishPreparing(doc, pictures, resolved));
}

/**
 * The editor document of a prepared value. The resolved sources go straight
 * into the picture nodes: a picture's "data:" address can be megabytes long,
 * and passing it through an attribute of the parsed page would copy it twice.
 */
export function toEditorDocument(prepared: PreparedContent, schema: Schema, options?: ParseOptions): PMNode {
  const parsed = PMDOMParser.fromSchema(schema).parse(prepared.doc.body, options);
  if (prepared.sources.size === 0) return parsed;
  const children: PMNode[] = [];
  parsed.content.forEach((node) => {
    const source = node.type.name === 'image' ? prepared.sources.get(String(node.attrs.imageName ?? '')) : undefined;
    children.push(source === undefined ? node : node.type.create({ ...node.attrs, src: source }, null, node.marks));
  });
  return parsed.copy(Fragment.fromArray(children));
}
