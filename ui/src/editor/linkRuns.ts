// Runs of linked text: the unit in which note references are found, relabelled and deleted.
import type { Mark, Node as PMNode } from '@tiptap/pm/model';
import type { EditorState, Transaction } from '@tiptap/pm/state';
import { noteIdFromHref } from '../content/content';

/** Adjacent text nodes of one textblock that carry the same link mark. */
export interface LinkRun {
  from: number;
  to: number;
  mark: Mark;
  text: string;
}

function linkMarkOf(node: PMNode | null | undefined): Mark | undefined {
  return node?.isText ? node.marks.find((mark) => mark.type.name === 'link') : undefined;
}

function runAround(parent: PMNode, parentStart: number, index: number, mark: Mark): LinkRun {
  const carries = (i: number) => {
    const child = parent.child(i);
    return child.isText && mark.isInSet(child.marks);
  };
  let first = index;
  let last = index;
  while (first > 0 && carries(first - 1)) first -= 1;
  while (last < parent.childCount - 1 && carries(last + 1)) last += 1;
  let from = parentStart;
  for (let i = 0; i < first; i += 1) from += parent.child(i).nodeSize;
  let to = from;
  let text = '';
  for (let i = first; i <= last; i += 1) {
    to += parent.child(i).nodeSize;
    text += parent.child(i).text ?? '';
  }
  return { from, to, mark, text };
}

/** Whether a run is a reference to a note: a link of kind "note" whose target names a note. */
export function isNoteReference(mark: Mark): boolean {
  return mark.attrs.linkKind === 'note' && noteIdFromHref(String(mark.attrs.href ?? '')) !== null;
}

/**
 * The link run at a position: taken from the text right after it, or, when
 * that carries no link, from the text right before it.
 */
export function linkRunAt(doc: PMNode, pos: number): LinkRun | null {
  const $pos = doc.resolve(pos);
  const parent = $pos.parent;
  if (!parent.inlineContent) return null;
  const start = $pos.start();
  const insideText = $pos.textOffset > 0;
  const afterMark = linkMarkOf($pos.nodeAfter);
  if (afterMark) return runAround(parent, start, $pos.index(), afterMark);
  const beforeMark = linkMarkOf($pos.nodeBefore);
  if (beforeMark) return runAround(parent, start, insideText ? $pos.index() : $pos.index() - 1, beforeMark);
  return null;
}

/**
 * The note reference that touches the caret, looked for at the caret and then
 * at one neighbouring position; positions outside the content are skipped.
 */
export function noteReferenceRunNear(doc: PMNode, ...positions: number[]): LinkRun | null {
  for (const pos of positions) {
    if (pos < 1 || pos > doc.content.size) continue;
    const run = linkRunAt(doc, pos);
    if (run && isNoteReference(run.mark)) return run;
  }
  return null;
}

/** Every note reference of the document, in document order. */
export function noteReferenceRuns(doc: PMNode): LinkRun[] {
  const runs: LinkRun[] = [];
  doc.descendants((node, pos) => {
    if (!node.inlineContent) return true;
    for (let i = 0; i < node.childCount;) {
      const mark = linkMarkOf(node.child(i));
      if (!mark) {
        i += 1;
        continue;
      }
      const run = runAround(node, pos + 1, i, mark);
      if (isNoteReference(mark)) runs.push(run);
      // Skip the rest of the run: it is handled once, however many nodes it has.
      let end = i + 1;
      while (end < node.childCount && node.child(end).isText && mark.isInSet(node.child(end).marks)) end += 1;
      i = end;
    }
    return false;
  });
  return runs;
}

/** The label a reference to a note shows: the note's current label, or "笔记" and the id for a note that is gone. */
export function wantedReferenceLabel(id: number, label: string | undefined): string {
  return label !== undefined && label.trim() !== '' ? label : `笔记${id}`;
}

/**
 * A transaction that gives every note reference its wanted label, or null when
 * every reference already shows it. Runs are replaced from the last to the
 * first, so earlier positions stay valid.
 */
export function relabelNoteReferences(
  state: EditorState,
  labelOf: (id: number) => string | undefined,
): Transaction | null {
  const tr = state.tr;
  const runs = noteReferenceRuns(state.doc);
  for (let i = runs.length - 1; i >= 0; i -= 1) {
    const run = runs[i];
    const id = noteIdFromHref(String(run.mark.attrs.href));
    if (id === null) continue;
    const label = wantedReferenceLabel(id, labelOf(id));
    if (run.text === label) continue;
    tr.replaceWith(run.from, run.to, state.schema.text(label, [run.mark]));
  }
  return tr.docChanged ? tr : null;
}
