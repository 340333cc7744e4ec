// What the editor puts on and takes from the system clipboard.
import type { Node as PMNode } from '@tiptap/pm/model';
import { PICTURE_PLACEHOLDER } from '../content/content';
import { resolvePictureSource } from './pictureSources';
import { toLineFeeds } from './text';

/** The extension under which a pasted picture is stored, from its media type. */
export function pictureExtension(type: string): string {
  if (type.includes('jpeg')) return 'jpg';
  if (type.includes('webp')) return 'webp';
  if (type.includes('gif')) return 'gif';
  if (type.includes('bmp')) return 'bmp';
  return 'png';
}

const LINE_BLOCKS = new Set(['P', 'DIV', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);

function nodeText(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return (node as Text).data;
  if (node.nodeType !== Node.ELEMENT_NODE && node.nodeType !== Node.DOCUMENT_FRAGMENT_NODE) return '';
  const name = node.nodeName;
  if (name === 'BR') return '\n';
  if (name === 'IMG') {
    // The editor's own invisible separator images are not pictures of the note.
    return (node as Element).classList.contains('ProseMirror-separator') ? '' : PICTURE_PLACEHOLDER;
  }
  let text = '';
  for (const child of Array.from(node.childNodes)) text += nodeText(child);
  return LINE_BLOCKS.has(name) ? text + '\n' : text;
}

/** Line endings made line feeds, spaces before line ends dropped, blank lines at most one, the end trimmed. */
export function tidyCopyText(text: string): string {
  return toLineFeeds(text)
    .replace(/\u00A0/g, ' ')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .replace(/\s+$/, '');
}

/** The text of the page's current selection, block by block; empty when nothing is selected. */
export function pageSelectionText(selection: Selection | null): string {
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return '';
  return tidyCopyText(nodeText(selection.getRangeAt(0).cloneContents()));
}

/** The document's text between two positions: a line feed between blocks, the placeholder for a picture. */
export function documentText(doc: PMNode, from: number, to: number): string {
  const size = doc.content.size;
  const start = Math.max(0, Math.min(from, size));
  const end = Math.max(start, Math.min(to, size));
  return doc.textBetween(start, end, '\n', (leaf) => (leaf.type.name === 'image' ? PICTURE_PLACEHOLDER : ''));
}

/** The copy text of a range: the page's selection as text, else the document's text of the range. */
export function copyTextOf(doc: PMNode, range: { from: number; to: number }): string {
  return pageSelectionText(window.getSelection()) || documentText(doc, range.from, range.to);
}

/** Puts a picture on the clipboard as an image item, under its own media type. */
export async function copyPicture(name: string | null | undefined, source?: string | null): Promise<void> {
  if (!name) return;
  const src = source || (await resolvePictureSource(name));
  if (typeof ClipboardItem === 'undefined' || typeof navigator.clipboard?.write !== 'function') {
    throw new Error('当前环境不支持复制图片。');
  }
  const blob = await (await fetch(src)).blob();
  await navigator.clipboard.write([new ClipboardItem({ [blob.type]: blob })]);
}

/** The first picture the asynchronous clipboard holds, as a file, or null. Listing failures give null. */
export async function clipboardPicture(): Promise<File | null> {
  if (typeof navigator.clipboard?.read !== 'function') return null;
  let items: ClipboardItems;
  try {
    items = await navigator.clipboard.read();
  } catch {
    return null;
  }
  for (const item of items) {
    const type = item.types.find((t) => t.startsWith('image/'));
    if (type) {
      const blob = await item.getType(type);
      return new File([blob], 'clipboard-picture', { type });
    }
  }
  return null;
}

/** What the context menu's paste finds on the clipboard. */
export interface ClipboardContent {
  imageFile: File | null;
  text: string;
}

/**
 * Reads text and the first picture from the clipboard; unreadable text counts
 * as empty. One listing gives both where the clipboard can list its items:
 * some web views allow a read only while the click that asked for it is fresh.
 */
export async function readClipboard(): Promise<ClipboardContent> {
  let items: ClipboardItems | null = null;
  if (typeof navigator.clipboard?.read === 'function') {
    try {
      items = await navigator.clipboard.read();
    } catch {
      items = null;
    }
  }
  if (items === null) return { imageFile: null, text: (await clipboardText()).replace(/\s+$/, '') };
  let text = '';
  let imageFile: File | null = null;
  for (const item of items) {
    if (!text && item.types.includes('text/plain')) {
      try {
        text = await (await item.getType('text/plain')).text();
      } catch {
        text = '';
      }
    }
    const type = item.types.find((t) => t.startsWith('image/'));
    if (!imageFile && type) imageFile = new File([await item.getType(type)], 'clipboard-picture', { type });
  }
  return { imageFile, text: text.replace(/\s+$/, '') };
}

/** The clipboard's text, or empty when it cannot be read. */
export async function clipboardText(): Promise<string> {
  try {
    return await navigator.clipboard.readText();
  } catch {
    return '';
  }
}
