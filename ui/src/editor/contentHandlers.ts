// The handlers on the editor's content element: clicks, blur, paste (taken
// before the editor sees it), copy, cut and the context menu.
import type { Editor } from '@tiptap/core';
import { NodeSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { pathDisplayName } from '../content/content';
import { clipboardPicture, copyPicture, copyTextOf } from './clipboard';
import type { EditorMenuState } from './ContextMenu';
import type { EditorActions } from './editorActions';
import { insertPlainText, type DocRange } from './editorCommands';
import { trimLineFeeds } from './text';

/** What the handlers read and change of the component. */
export interface ContentHandlersContext {
  actions: EditorActions;
  latest: { readonly current: { onBlur?: () => void } };
  lastSelection: { readonly current: DocRange };
  setMenu: (menu: EditorMenuState | null) => void;
}

/**
 * Brings the editor's selection up to date with the page's. A right click moves
 * the caret on the press, but the editor learns of it only from the later
 * selection-change event, after the context menu event has run.
 */
function syncSelectionFromPage(view: EditorView) {
  (view as unknown as { domObserver?: { flush?: () => void } }).domObserver?.flush?.();
}

/** Stops an event here: no default action, and the editor below never sees it. */
function takeOver(event: Event) {
  event.preventDefault();
  event.stopPropagation();
}

/** Puts the handlers on the content element; answers the function that takes them off. */
export function attachContentHandlers(
  editor: Editor,
  contentElement: HTMLElement,
  { actions, latest, lastSelection, setMenu }: ContentHandlersContext,
): () => void {
  const inside = (target: EventTarget | null): Element | null =>
    target instanceof Element && contentElement.contains(target) ? target : null;
  const pictureAt = (target: EventTarget | null) => inside(target)?.closest('img[data-image-name]') ?? null;

  const onClick = (event: MouseEvent) => {
    const picture = pictureAt(event.target);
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
      return;
    }
    const link = inside(event.target)?.closest('a');
    if (!link || !contentElement.contains(link)) return;
    event.preventDefault();
    const href = link.getAttribute('href');
    if (href) void actions.followLink(href, link.getAttribute('data-link-kind') || 'web');
  };

  const onFocusOut = (event: FocusEvent) => {
    if (event.relatedTarget instanceof Node && contentElement.contains(event.relatedTarget)) return;
    latest.current.onBlur?.();
  };

  const onPaste = (event: ClipboardEvent) => {
    const { from, to } = editor.state.selection;
    const target = { from, to };
    const data = event.clipboardData;
    const text = trimLineFeeds(data?.getData('text/plain') ?? '');
    if (/\S/.test(text)) {
      takeOver(event);
      actions.clearError();
      insertPlainText(editor, text, target);
      return;
    }
    const item = Array.from(data?.items ?? []).find((entry) => entry.type.startsWith('image/'));
    if (item) {
      const file = item.getAsFile();
      if (file) {
        takeOver(event);
        void actions.insertPictureFile(editor, file, target);
      }
      return;
    }
    // Some web views (WebKitGTK) list no picture in the paste event even when
    // the clipboard holds one; the asynchronous clipboard still gives it. The
    // editor's own paste then runs on what the event carried.
    if (typeof navigator.clipboard?.read !== 'function') return;
    takeOver(event);
    const html = data?.getData('text/html') ?? '';
    const plain = data?.getData('text/plain') ?? '';
    void (async () => {
      let file: File | null = null;
      try {
        file = await clipboardPicture();
      } catch (error) {
        console.error('reading a picture from the clipboard failed', error);
      }
      if (editor.isDestroyed) return;
      if (file) await actions.insertPictureFile(editor, file, target);
      else if (html) editor.view.pasteHTML(html);
      else if (plain) editor.view.pasteText(plain);
    })();
  };

  const selectedPicture = () => {
    const selection = editor.state.selection;
    return selection instanceof NodeSelection && selection.node.type.name === 'image' && selection.node.attrs.imageName
      ? selection
      : null;
  };

  const onCopy = (event: ClipboardEvent) => {
    const picture = selectedPicture();
    if (picture) {
      takeOver(event);
      copyPicture(picture.node.attrs.imageName, picture.node.attrs.src).catch((error: unknown) =>
        actions.report(error, '复制图片失败。'),
      );
      return;
    }
    const selection = editor.state.selection;
    if (selection.empty) return;
    const text = copyTextOf(editor.state.doc, selection);
    if (!text) return;
    takeOver(event);
    event.clipboardData?.setData('text/plain', text);
  };

  const onCut = (event: ClipboardEvent) => {
    const selection = editor.state.selection;
    if (selection.empty) return;
    const picture = selectedPicture();
    if (picture) {
      takeOver(event);
      const { node, from } = picture;
      copyPicture(node.attrs.imageName, node.attrs.src).then(
        () => {
          if (editor.isDestroyed || editor.state.doc.nodeAt(from) !== node) return;
          editor.view.dispatch(editor.state.tr.delete(from, from + node.nodeSize).scrollIntoView());
        },
        (error: unknown) => actions.report(error, '剪切图片失败。'),
      );
      return;
    }
    const text = copyTextOf(editor.state.doc, selection);
    if (!text) return;
    takeOver(event);
    event.clipboardData?.setData('text/plain', text);
    editor.view.dispatch(editor.state.tr.deleteSelection().scrollIntoView());
  };

  const onContextMenu = (event: MouseEvent) => {
    const picture = pictureAt(event.target);
    if (picture) {
      event.preventDefault();
      const pos = actions.selectPicture(editor, picture);
      if (pos === null) return;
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
      return;
    }
    const link = inside(event.target)?.closest('a[href]') ?? null;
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
  };

  // Copy and cut are taken in the capture phase as well: the editor's own
  // cut handler deletes the selection before a bubbling listener would see it.
  contentElement.addEventListener('click', onClick);
  contentElement.addEventListener('focusout', onFocusOut);
  contentElement.addEventListener('paste', onPaste, true);
  contentElement.addEventListener('copy', onCopy, true);
  contentElement.addEventListener('cut', onCut, true);
  contentElement.addEventListener('contextmenu', onContextMenu);
  return () => {
    contentElement.removeEventListener('click', onClick);
    contentElement.removeEventListener('focusout', onFocusOut);
    contentElement.removeEventListener('paste', onPaste, true);
    contentElement.removeEventListener('copy', onCopy, true);
    contentElement.removeEventListener('cut', onCut, true);
    contentElement.removeEventListener('contextmenu', onContextMenu);
  };
}
