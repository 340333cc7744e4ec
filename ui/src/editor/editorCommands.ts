// Edits the editor makes on its own: pasted text and pictures, note references, links.
import type { Editor } from '@tiptap/core';
import { Fragment, Slice, type Node as PMNode } from '@tiptap/pm/model';
import { Selection, type Transaction } from '@tiptap/pm/state';
import { toNoteLinkHref } from '../content/content';
import { trimLineFeeds } from './text';

/** A span of document positions. */
export interface DocRange {
  from: number;
  to: number;
}

/** Keeps a range inside the document; a range captured earlier may have outlived the text it covered. */
export function clampRange(doc: PMNode, range: DocRange): DocRange {
  const size = doc.content.size;
  const from = Math.max(0, Math.min(range.from, size));
  const to = Math.max(from, Math.min(range.to, size));
  return { from, to };
}

function placeCaretAfter(tr: Transaction, pos: number): Transaction {
  const $pos = tr.doc.resolve(Math.max(0, Math.min(pos, tr.doc.content.size)));
  return tr.setSelection(Selection.near($pos, -1));
}

/**
 * Inserts plain text in place of a range: one line as one text node, several
 * lines as one paragraph each (an empty line an empty paragraph).
 */
export function insertPlainText(editor: Editor, text: string, target: DocRange): void {
  const clean = trimLineFeeds(text);
  if (clean === '' || editor.isDestroyed) return;
  editor.view.focus();
  const { state } = editor;
  const { schema } = state;
  const { from, to } = clampRange(state.doc, target);
  let slice: Slice;
  if (!clean.includes('\n')) {
    slice = new Slice(Fragment.from(schema.text(clean)), 0, 0);
  } else {
    const paragraphs = clean
      .split('\n')
      .map((line) => schema.nodes.paragraph.create(null, line ? schema.text(line) : null));
    // Open on both sides: the first line joins the text before the target, the last the text after it.
    slice = new Slice(Fragment.fromArray(paragraphs), 1, 1);
  }
  const tr = state.tr.replaceRange(from, to, slice);
  placeCaretAfter(tr, tr.mapping.map(to, 1));
  editor.view.dispatch(tr.scrollIntoView());
}

/** The attributes of a picture node made from a stored file. */
export interface PictureAttributes {
  src: string;
  alt: string;
  imageName: string;
}

/**
 * Inserts a picture block: in place of the target when there is one, else at
 * the selection and followed by an empty paragraph to type on.
 */
export function insertPicture(editor: Editor, attrs: PictureAttributes, target: DocRange | null): void {
  if (editor.isDestroyed) return;
  editor.view.focus();
  const { schema, doc, selection } = editor.state;
  const picture = schema.nodes.image.create(attrs);
  if (target) {
    editor.commands.insertContentAt(clampRange(doc, target), picture);
  } else {
    const content = Fragment.fromArray([picture, schema.nodes.paragraph.create()]);
    editor.commands.insertContentAt({ from: selection.from, to: selection.to }, content);
  }
  editor.view.dispatch(editor.state.tr.scrollIntoView());
}

/**
 * Puts a reference to a note in place of a range: the label carrying a link of
 * kind "note". Typing after it adds plain text, not more of the link.
 */
export function insertNoteReferenceAt(editor: Editor, id: number, label: string, target: DocRange): boolean {
  const href = toNoteLinkHref(id);
  if (!href || editor.isDestroyed) return false;
  const text = label.trim() || `笔记${Math.trunc(id)}`;
  editor.view.focus();
  const { state } = editor;
  const mark = state.schema.marks.link.create({ href, linkKind: 'note', target: null, rel: null });
  const { from, to } = clampRange(state.doc, target);
  const tr = state.tr.replaceRange(from, to, new Slice(Fragment.from(state.schema.text(text, [mark])), 0, 0));
  placeCaretAfter(tr, tr.mapping.map(to, 1));
  tr.setStoredMarks([]);
  editor.view.dispatch(tr.scrollIntoView());
  return true;
}

/** The attributes of a link the user makes. */
export interface LinkAttributes {
  href: string;
  linkKind: 'web' | 'file';
  target: string | null;
  rel: string | null;
}

/** Gives a range the link mark. */
export function linkRange(editor: Editor, range: DocRange, attrs: LinkAttributes): boolean {
  const { from, to } = clampRange(editor.state.doc, range);
  editor.view.focus();
  return editor.chain().setTextSelection({ from, to }).setLink(attrs).run();
}

/** Inserts linked text at the selection. */
export function insertLinkedText(editor: Editor, text: string, attrs: LinkAttributes): void {
  editor.view.focus();
  const { state } = editor;
  const mark = state.schema.marks.link.create(attrs);
  const tr = state.tr.replaceSelectionWith(state.schema.text(text, [mark]), false);
  tr.setStoredMarks([]);
  editor.view.dispatch(tr.scrollIntoView());
}

/** Removes the link around a range, the whole link and not only the range. */
export function unlinkRange(editor: Editor, range: DocRange): void {
  const { from, to } = clampRange(editor.state.doc, range);
  editor.view.focus();
  editor.chain().setTextSelection({ from, to }).extendMarkRange('link').unsetLink().run();
}
