// The editor's own handling of clicks, blur, paste, copy, cut and the context
// menu, as a Tiptap extension. Its handlers see each event before the editor's
// built-in handling does; one that takes an event over ends it there.
import { Extension, type Editor } from '@tiptap/core';
import { NodeSelection, Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { pathDisplayName } from '../content/content';
import { copyTextOf } from './clipboard';
import type { EditorMenuState } from './menuState';
import type { EditorActions } from './editorActions';
import { insertPlainText, type DocRange } from './editorCommands';
import { trimLineFeeds } from './text';

/** What the handlers read and change of the component. */
export interface EditorInputOptions {
  actions: EditorActions | null;
  latest: { readonly current: { onBlur?: () => void } } | null;
  lastSelection: { readonly current: DocRange } | null;
  setMenu: ((menu: EditorMenuState | null) => void) | null;
}

/**
 * Brings the editor's selection up to date with the page's. A right click moves
 * the caret on the press, but the editor learns of it only from the later
 * selection-change event, after the context menu event has run.
 */
function syncSelectionFromPage(view: EditorView) {
  (view as unknown as { domObserver?: { flush?: () => void } }).domObserver?.flush?.();
}

/** Stops an event here: no default action, and neither the editor nor the page above sees it. */
function takeOver(event: Event): true {
  event.preventDefault();
  event.stopPropagation();
  return true;
}

/** The picture the selection holds, when it is a stored picture. */
function selectedPicture(editor: Editor): NodeSelection | null {
  const selection = editor.state.selection;
  return selection instanceof NodeSelection && selection.node.type.name === 'image' && selection.node.attrs.imageName
    ? selection
    : null;
}

/** The handlers, over the editor and the component's context. */
function inputHandlers(
  editor: Editor,
  { actions, latest, lastSelection, setMenu }: { [K in keyof EditorInputOptions]: NonNullable<EditorInputOptions[K]> },
) {
  const inside = (view: EditorView, target: EventTarget | null): Element | null =>
    target instanceof Element && view.dom.contains(target) ? target : null;
  const pictureAt = (view: EditorView, target: EventTarget | null) =>
    inside(view, target)?.closest('img[data-image-name]') ?? null;

  const click = (view: EditorView, event: MouseEvent): boolean => {
    const picture = pictureAt(view, event.target);
    if (picture) {
      event.preventDefault();
      actions.selectPicture(editor, picture);
      if (event.detail >= 2) {
        try {
          actions.openLightbox(picture);
        } catch (error) {
          actions.report(error, '打开图片失败。');
        }
      }
      return false;
    }
    const link = inside(view, event.target)?.closest('a');
    if (!link || !view.dom.contains(link)) return false;
    event.preventDefault();
    const href = link.getAttribute('href');
    if (href) void actions.followLink(href, link.getAttribute('data-link-kind') || 'web');
    return false;
  };

  const focusout = (view: EditorView, event: FocusEvent): boolean => {
    if (event.relatedTarget instanceof Node && view.dom.contains(event.relatedTarget)) return false;
    latest.current.onBlur?.();
    return false;
  };

  const paste = (_view: EditorView, event: ClipboardEvent): boolean => {
    const { from, to } = editor.state.selection;
    const target = { from, to };
    const data = event.clipboardData;
    const text = trimLineFeeds(data?.getData('text/plain') ?? '');
    if (/\S/.test(text)) {
      takeOver(event);
      actions.clearError();
      insertPlainText(editor, text, target);
      return true;
    }
    const item = Array.from(data?.items ?? []).find((entry) => entry.type.startsWith('image/'));
    if (item) {
      const file = item.getAsFile();
      if (!file) return false;
      takeOver(event);
      void actions.insertPictureFile(editor, file, target);
      return true;
    }
    // Some web views (WebKitGTK) list no picture in the paste event even when
    // the clipboard holds one; the asynchronous clipboard still gives it. The
    // editor's own paste then runs on what the event carried.
    if (typeof navigator.clipboard?.read !== 'function') return false;
    takeOver(event);
    const html = data?.getData('text/html') ?? '';
    const plain = data?.getData('text/plain') ?? '';
    void actions.pasteFromClipboard(editor, target, html, plain);
    return true;
  };

  // The editor's own cut deletes the selection: a picture or text taken over
  // here must be handled before it runs.
  const copyOrCut =
    (cut: boolean) =>
    (_view: EditorView, event: ClipboardEvent): boolean => {
      const selection = editor.state.selection;
      if (cut && selection.empty) return false;
      const picture = selectedPicture(editor);
      if (picture) {
        takeOver(event);
        void actions.copyPictureNode(editor, picture.from, picture.node, cut);
        return true;
      }
      if (selection.empty) return false;
      const text = copyTextOf(editor.state.doc, selection);
      if (!text) return false;
      takeOver(event);
      event.clipboardData?.setData('text/plain', text);
      if (cut) editor.view.dispatch(editor.state.tr.deleteSelection().scrollIntoView());
      return true;
    };

  const contextmenu = (view: EditorView, event: MouseEvent): boolean => {
    const picture = pictureAt(view, event.target);
    if (picture) {
      event.preventDefault();
      const pos = actions.selectPicture(editor, picture);
      if (pos === null) return true;
      const filename = String(editor.state.doc.nodeAt(pos)?.attrs.imageName ?? picture.getAttribute('data-image-name'));
      setMenu({
        x: event.clientX,
        y: event.clientY,
        kind: 'image',
        range: { from: pos, to: pos + 1 },
        hasSelection: true,
        href: null,
        linkKind: null,
        imagePos: pos,
        imageFilename: filename,
        imageLabel: pathDisplayName(filename),
        imageSrc: picture.getAttribute('src'),
      });
      return true;
    }
    const link = inside(view, event.target)?.closest('a[href]') ?? null;
    syncSelectionFromPage(editor.view);
    const selection = editor.state.selection;
    const last = lastSelection.current;
    const range = selection.empty && last.from !== last.to ? last : { from: selection.from, to: selection.to };
    const hasSelection = range.from !== range.to;
    const mark = editor.getAttributes('link');
    event.preventDefault();
    setMenu({
      x: event.clientX,
      y: event.clientY,
      kind: !hasSelection && !link ? 'blank' : 'text',
      range,
      hasSelection,
      href: link?.getAttribute('href') || (mark.href as string | undefined) || null,
      linkKind: link?.getAttribute('data-link-kind') || (mark.linkKind as string | undefined) || null,
      imagePos: null,
      imageFilename: null,
      imageLabel: null,
      imageSrc: null,
    });
    return true;
  };

  return { click, focusout, paste, copy: copyOrCut(false), cut: copyOrCut(true), contextmenu };
}

type Handlers = ReturnType<typeof inputHandlers>;

/**
 * Clicks on pictures (select; a double click opens the lightbox) and on links
 * (followed with one click), blur, paste of text and pictures, copy and cut of
 * pictures and of text as the page shows it, and the context menu. Configured
 * with the component's actions and state; without them it does nothing.
 */
export const EditorInput = Extension.create<EditorInputOptions>({
  name: 'editorInput',
  // Ahead of the library's own handlers and of every other extension.
  priority: 1200,

  addOptions() {
    return { actions: null, latest: null, lastSelection: null, setMenu: null };
  },

  addProseMirrorPlugins() {
    const { actions, latest, lastSelection, setMenu } = this.options;
    if (!actions || !latest || !lastSelection || !setMenu) return [];
    const { contextmenu, ...handleDOMEvents }: Handlers = inputHandlers(this.editor, {
      actions,
      latest,
      lastSelection,
      setMenu,
    });
    return [
      new Plugin({
        key: new PluginKey('editorInput'),
        props: { handleDOMEvents },
        // The menu opens after the editor's own handling of the right click
        // (it ends an input-method composition), which a handler among
        // handleDOMEvents would cut short by refusing the page's own menu.
        view(view) {
          const onContextMenu = (event: MouseEvent) => contextmenu(view, event);
          view.dom.addEventListener('contextmenu', onContextMenu);
          return { destroy: () => view.dom.removeEventListener('contextmenu', onContextMenu) };
        },
      }),
    ];
  },
});
