// The editor's schema and its own behaviour, as Tiptap extensions.
import { Extension, type AnyExtension } from '@tiptap/core';
import Document from '@tiptap/extension-document';
import Image from '@tiptap/extension-image';
import Link, { isAllowedUri } from '@tiptap/extension-link';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import { Gapcursor, Placeholder, UndoRedo } from '@tiptap/extensions';
import { GapCursor } from '@tiptap/pm/gapcursor';
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { FILE_SCHEME, NOTE_SCHEME } from '../content/content';
import { noteReferenceRunNear } from './linkRuns';
import { toLineFeeds } from './text';

const OWN_LINK_SCHEMES = [FILE_SCHEME, NOTE_SCHEME];

/**
 * Whether a link target may be kept: the web targets the link library allows,
 * plus the program's own file and note addresses. `javascript:` and other
 * unsafe schemes stay refused.
 */
export function isAllowedLinkHref(href: string | null | undefined): boolean {
  if (!href) return true;
  // eslint-disable-next-line no-control-regex -- control characters are dropped on purpose, as browsers drop them from a scheme
  const target = href.replace(/[\s\u0000-\u001F]/g, '');
  if (OWN_LINK_SCHEMES.some((scheme) => target.toLowerCase().startsWith(scheme))) return true;
  return !!isAllowedUri(target);
}

/** The link mark, with the kind of its target: "web", "file" or "note". */
export const EditorLink = Link.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      linkKind: {
        default: 'web',
        parseHTML: (element: HTMLElement) => element.getAttribute('data-link-kind') || 'web',
        renderHTML: (attributes: Record<string, unknown>) => ({
          'data-link-kind': (attributes.linkKind as string | null) || 'web',
        }),
      },
    };
  },
}).configure({
  openOnClick: false,
  autolink: false,
  linkOnPaste: false,
  HTMLAttributes: { class: 'editor-link' },
  isAllowedUri: (url) => isAllowedLinkHref(url),
});

/** The picture block, with the stored name of its file. */
export const EditorImage = Image.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      imageName: {
        default: null,
        parseHTML: (element: HTMLElement) => element.getAttribute('data-image-name'),
        renderHTML: (attributes: Record<string, unknown>) =>
          attributes.imageName ? { 'data-image-name': attributes.imageName as string } : {},
      },
    };
  },
}).configure({
  inline: false,
  allowBase64: true,
  HTMLAttributes: { class: 'editor-image' },
});

/** Backspace or Delete at a note reference removes the whole reference. */
function deleteNoteReference(view: EditorView, forward: boolean): boolean {
  const { state } = view;
  if (!state.selection.empty) return false;
  const caret = state.selection.from;
  const run = noteReferenceRunNear(state.doc, caret, forward ? caret + 1 : caret - 1);
  if (!run) return false;
  view.dispatch(state.tr.delete(run.from, run.to).scrollIntoView());
  return true;
}

/** Backspace in the gap before a picture removes the picture before the gap. */
function deletePictureBeforeGap(view: EditorView): boolean {
  const { state } = view;
  const selection = state.selection;
  if (!(selection instanceof GapCursor)) return false;
  const $pos = selection.$from;
  if ($pos.nodeAfter?.type.name !== 'image' || $pos.index() === 0) return false;
  const before = $pos.nodeBefore;
  if (!before) return false;
  view.dispatch(state.tr.delete($pos.pos - before.nodeSize, $pos.pos).scrollIntoView());
  return true;
}

/** Text typed in the gap before a picture goes into a new paragraph there. */
function typeBesidePicture(view: EditorView, text: string): boolean {
  const { state } = view;
  const selection = state.selection;
  if (!(selection instanceof GapCursor) || selection.$from.nodeAfter?.type.name !== 'image') return false;
  const content = toLineFeeds(text);
  const paragraph = state.schema.nodes.paragraph.create(null, content ? state.schema.text(content) : null);
  const tr = state.tr.replaceSelectionWith(paragraph, false);
  const start = tr.mapping.map(selection.from, -1);
  tr.setSelection(TextSelection.create(tr.doc, start + 1 + content.length));
  view.dispatch(tr.scrollIntoView());
  return true;
}

/** The editor's own keys and typing rules; they run before the library's. */
export const EditorKeys = Extension.create({
  name: 'editorKeys',
  priority: 1100,

  addKeyboardShortcuts() {
    return {
      Backspace: ({ editor }) => deleteNoteReference(editor.view, false) || deletePictureBeforeGap(editor.view),
      Delete: ({ editor }) => deleteNoteReference(editor.view, true),
    };
  },

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('editorTyping'),
        props: {
          handleTextInput: (view, _from, _to, text) => typeBesidePicture(view, text),
        },
      }),
    ];
  },
});

/** The editor's extensions, in the order the schema is built from. */
export function createEditorExtensions(placeholder: string): AnyExtension[] {
  return [
    Document,
    Paragraph,
    Text,
    UndoRedo,
    Gapcursor,
    EditorLink,
    EditorImage,
    Placeholder.configure({ placeholder }),
    EditorKeys,
  ];
}
