// The note body editor: shows a note's content with its pictures, reports every
// change in the written form, follows links with one click, and keeps note
// references labelled. Its clipboard, context menu and lightbox live here too.
import type { Editor } from '@tiptap/core';
import { EditorState, NodeSelection, Selection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { EditorContent, useEditor } from '@tiptap/react';
import { useEffect, useImperativeHandle, useMemo, useRef, useState, type CSSProperties, type Ref } from 'react';
import { createPortal } from 'react-dom';
import {
  EMPTY_CONTENT,
  fileLinkPath,
  noteIdFromHref,
  pathDisplayName,
  toFileLinkHref,
} from '../content/content';
import { invoke } from '../native/commands';
import { openUrl, saveDialog } from '../native/shell';
import {
  clipboardPicture,
  clipboardText,
  copyPicture,
  copyTextOf,
  documentText,
  pictureExtension,
  readClipboard,
} from './clipboard';
import { ContextMenu, type EditorMenuState, type MenuAction } from './ContextMenu';
import { prepareForEditor, toEditorDocument, writtenFormOf, type PreparedContent } from './documentContent';
import {
  insertLinkedText,
  insertNoteReferenceAt,
  insertPicture,
  insertPlainText,
  linkRange,
  unlinkRange,
  type DocRange,
  type LinkAttributes,
} from './editorCommands';
import { createEditorExtensions, isAllowedLinkHref } from './extensions';
import { failureMessage } from './failures';
import { ImageLightbox, type LightboxState } from './ImageLightbox';
import { relabelNoteReferences } from './linkRuns';
import { labelExtension, looksLikeWebAddress, normalizeWebHref } from './menuRules';
import { overlayThemeOf } from './overlayTheme';
import { resolvePictureSource } from './pictureSources';
import { trimLineFeeds } from './text';
import { TextPrompt, type TextPromptState } from './TextPrompt';
import './RichEditor.css';

/** The label each existing note's references show, by note id. */
export type NoteReferenceLabels = ReadonlyMap<number, string> | Readonly<Record<number, string>>;

/** What the main window can ask of the editor through its ref. */
export interface RichEditorHandle {
  /** Puts a reference to a note at the caret (in place of the last selection). */
  insertNoteReference(id: number, label: string): void;
}

export interface RichEditorProps {
  /** The open note's content, in any form the content module reads. */
  value: string;
  /** Size of the body text in CSS pixels. */
  fontSize?: number;
  /** Shown in the empty editor; taken when the editor is made. */
  placeholder?: string;
  noteReferenceLabels?: NoteReferenceLabels;
  /** The document changed; the content in its written form. Not called for loads. */
  onChange?: (content: string) => void;
  /** Focus left the editor's content. */
  onBlur?: () => void;
  /** A failure to show to the user. */
  onError?: (message: string) => void;
  /** Clear the failure shown; called when a paste begins. */
  onClearError?: () => void;
  /** The user followed a link to the note with this id. */
  onNoteLinkOpen?: (id: number) => void;
  ref?: Ref<RichEditorHandle>;
}

const EDITOR_PROPS = {
  attributes: { class: 'rich-editor-prosemirror', spellcheck: 'false' },
};

function labelFrom(labels: NoteReferenceLabels | undefined, id: number): string | undefined {
  if (!labels) return undefined;
  if (labels instanceof Map) return labels.get(id);
  return (labels as Readonly<Record<number, string>>)[id];
}

/** Where a picture element stands in the document, or null. */
function picturePosition(view: EditorView, element: Element): number | null {
  const { doc } = view.state;
  let found: number | null = null;
  doc.forEach((node, offset) => {
    if (found === null && node.type.name === 'image' && view.nodeDOM(offset) === element) found = offset;
  });
  return found;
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

export function RichEditor(props: RichEditorProps) {
  const { value, fontSize, placeholder = '', noteReferenceLabels, ref } = props;

  const latest = useRef(props);
  latest.current = props;
  // The content last known to be the note's: the value given, or the last change reported since.
  const lastValue = useRef(value);
  lastValue.current = value;
  const loadCounter = useRef(0);
  const loadedTicket = useRef(-1);
  const lastSelection = useRef<DocRange>({ from: 1, to: 1 });

  const [contentElement, setContentElement] = useState<HTMLDivElement | null>(null);
  const [menu, setMenu] = useState<EditorMenuState | null>(null);
  const [lightbox, setLightbox] = useState<LightboxState | null>(null);
  const [prompt, setPrompt] = useState<TextPromptState | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  const [extensions] = useState(() => createEditorExtensions(placeholder));

  const editor = useEditor({
    extensions,
    content: EMPTY_CONTENT,
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    editorProps: EDITOR_PROPS,
    onTransaction: ({ editor: current }) => {
      const { from, to } = current.state.selection;
      lastSelection.current = { from, to };
    },
    onUpdate: ({ editor: current }) => {
      const written = writtenFormOf(current.state.doc);
      if (written === lastValue.current) return;
      lastValue.current = written;
      latest.current.onChange?.(written);
    },
  });

  // Shared by every handler below; each reads the newest props through `latest`.
  const actions = useMemo(() => {
    const report = (error: unknown, fixedText: string) => {
      console.error(fixedText, error);
      latest.current.onError?.(failureMessage(error, fixedText));
    };
    const clearError = () => latest.current.onClearError?.();
    const closeMenu = () => setMenu(null);

    const refreshLabels = (target: Editor) => {
      if (target.isDestroyed) return;
      const tr = relabelNoteReferences(target.state, (id) => labelFrom(latest.current.noteReferenceLabels, id));
      if (tr) target.view.dispatch(tr);
    };

    // A load is not an edit: when it changes the document, the editor starts a
    // fresh state, so undo never brings back what was there before.
    const applyLoad = (target: Editor, prepared: PreparedContent) => {
      if (writtenFormOf(target.state.doc) === prepared.comparable) return;
      const doc = toEditorDocument(prepared, target.schema, target.options.parseOptions);
      // The caret goes to the first text; a note that opens with a picture must
      // not start with that picture selected, or the first insertion would replace it.
      const selection = Selection.findFrom(doc.resolve(0), 1, true) ?? Selection.atStart(doc);
      const state = EditorState.create({ doc, plugins: target.state.plugins, selection });
      target.view.updateState(state);
      lastSelection.current = { from: state.selection.from, to: state.selection.to };
    };

    const followLink = async (href: string, kind: string | null) => {
      try {
        if (kind === 'note') {
          const id = noteIdFromHref(href);
          if (id !== null) latest.current.onNoteLinkOpen?.(id);
        } else if (kind === 'file') {
          await invoke('open_local_path', { path: fileLinkPath(href) });
        } else {
          await openUrl(href);
        }
      } catch (error) {
        report(error, '打开链接失败。');
      }
    };

    const selectPicture = (target: Editor, element: Element): number | null => {
      const pos = picturePosition(target.view, element);
      if (pos === null) return null;
      target.view.focus();
      target.view.dispatch(target.state.tr.setSelection(NodeSelection.create(target.state.doc, pos)));
      return pos;
    };

    const openLightbox = (element: Element) => {
      const filename = element.getAttribute('data-image-name') ?? '';
      setLightbox({ src: element.getAttribute('src') ?? '', name: pathDisplayName(filename), filename });
    };

    const insertPictureFile = async (target: Editor, file: File, range: DocRange | null) => {
      clearError();
      try {
        const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
        const name = await invoke('save_pasted_image', { bytes, extension: pictureExtension(file.type) });
        const src = await resolvePictureSource(name);
        insertPicture(target, { src, alt: pathDisplayName(name), imageName: name }, range);
      } catch (error) {
        report(error, '粘贴图片失败。');
      }
    };

    const saveImageAs = async (filename: string | null, label: string | null, onSaved?: () => void) => {
      if (!filename || !label) return;
      try {
        const extension = labelExtension(label);
        const targetPath = await saveDialog({
          defaultPath: label,
          ...(extension ? { filters: [{ name: '图片', extensions: [extension] }] } : {}),
        });
        if (!targetPath) return;
        await invoke('export_pasted_image', { filename, targetPath });
        onSaved?.();
      } catch (error) {
        report(error, '另存图片失败。');
      }
    };

    const ask = (message: string, proposed: string) =>
      new Promise<string | null>((resolve) => {
        setPrompt({
          message,
          proposed,
          answer: (text) => {
            setPrompt(null);
            resolve(text);
          },
        });
      });

    const makeLink = async (target: Editor, kind: 'web' | 'file', m: EditorMenuState) => {
      let wanted: string;
      if (m.hasSelection) {
        wanted = documentText(target.state.doc, m.range.from, m.range.to).trim();
      } else {
        let proposed = '';
        if (m.linkKind === kind && m.href) {
          proposed = kind === 'file' ? fileLinkPath(m.href) : m.href;
        } else {
          const clip = (await clipboardText()).trim();
          proposed = kind === 'file' ? clip : looksLikeWebAddress(clip) ? normalizeWebHref(clip) : '';
        }
        const answer = await ask(kind === 'web' ? '输入网页地址' : '输入文件或文件夹路径', proposed);
        wanted = (answer ?? '').trim();
        if (answer === null && !target.isDestroyed) target.view.focus();
      }
      closeMenu();
      if (!wanted || target.isDestroyed) return;
      const href = kind === 'web' ? normalizeWebHref(wanted) : toFileLinkHref(wanted);
      if (!href || !isAllowedLinkHref(href)) return;
      const attrs: LinkAttributes = {
        href,
        linkKind: kind,
        target: kind === 'web' ? '_blank' : null,
        rel: kind === 'web' ? 'noopener noreferrer nofollow' : null,
      };
      if (m.hasSelection) linkRange(target, m.range, attrs);
      else insertLinkedText(target, kind === 'web' ? href : pathDisplayName(href), attrs);
    };

    const runMenuAction = async (target: Editor, action: MenuAction, m: EditorMenuState) => {
      switch (action) {
        case 'copy':
          try {
            if (m.kind === 'image') {
              await copyPicture(m.imageFilename, m.imageSrc);
            } else if (m.hasSelection) {
              const text = copyTextOf(target.state.doc, m.range);
              if (text) await navigator.clipboard.writeText(text);
            }
          } catch (error) {
            report(error, '复制失败。');
          }
          closeMenu();
          return;
        case 'paste': {
          clearError();
          let range: DocRange | null = null;
          if (m.kind === 'image' && m.imagePos !== null) {
            const node = target.state.doc.nodeAt(m.imagePos);
            range = { from: m.imagePos, to: m.imagePos + (node ? node.nodeSize : 1) };
          } else if (m.hasSelection || m.kind === 'blank') {
            range = m.range;
          }
          try {
            const { imageFile, text } = await readClipboard();
            if (imageFile) {
              closeMenu();
              await insertPictureFile(target, imageFile, range);
            } else if (/\S/.test(text)) {
              insertPlainText(target, text, range ?? lastSelection.current);
              closeMenu();
            } else {
              report(null, '剪贴板里没有可粘贴的文本或图片。');
            }
          } catch (error) {
            report(error, '读取剪贴板失败。');
          }
          return;
        }
        case 'web-link':
        case 'file-link':
          await makeLink(target, action === 'web-link' ? 'web' : 'file', m);
          return;
        case 'open-link':
          if (m.href) await followLink(m.href, m.linkKind);
          closeMenu();
          return;
        case 'unlink':
          unlinkRange(target, m.range);
          closeMenu();
          return;
        case 'save-as':
          await saveImageAs(m.imageFilename, m.imageLabel, closeMenu);
          return;
      }
    };

    return {
      report,
      clearError,
      refreshLabels,
      applyLoad,
      followLink,
      selectPicture,
      openLightbox,
      insertPictureFile,
      saveImageAs,
      runMenuAction,
    };
  }, []);

  // Loading a value: each change of `value` prepares it and replaces the
  // document only when its written form differs from what the editor holds.
  useEffect(() => {
    if (!editor) return;
    loadCounter.current += 1;
    const ticket = loadCounter.current;
    const finish = (prepared: PreparedContent) => {
      if (ticket !== loadCounter.current || editor.isDestroyed) return;
      actions.applyLoad(editor, prepared);
      loadedTicket.current = ticket;
      actions.refreshLabels(editor);
    };
    try {
      const prepared = prepareForEditor(value);
      if (prepared instanceof Promise) {
        prepared.then(finish, (error: unknown) => console.error('loading the note into the editor failed', error));
      } else {
        finish(prepared);
      }
    } catch (error) {
      console.error('loading the note into the editor failed', error);
    }
  }, [editor, value, actions]);

  // New labels relabel the document, but only once it holds the current value:
  // a load still under way does that itself when it lands.
  useEffect(() => {
    if (editor && loadedTicket.current === loadCounter.current) actions.refreshLabels(editor);
  }, [editor, noteReferenceLabels, actions]);

  useImperativeHandle(
    ref,
    () => ({
      insertNoteReference(id: number, label: string) {
        if (!editor || editor.isDestroyed) return;
        insertNoteReferenceAt(editor, id, label, lastSelection.current);
      },
    }),
    [editor],
  );

  // The content element's own handlers: clicks, blur, paste (before the
  // editor sees it), copy, cut and the context menu.
  useEffect(() => {
    if (!editor || !contentElement) return;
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
  }, [editor, contentElement, actions]);

  // While the menu or the lightbox is open: a press outside the menu closes
  // the menu, Escape closes both.
  const overlayOpen = menu !== null || lightbox !== null;
  useEffect(() => {
    if (!overlayOpen) return;
    const onPointerDown = (event: PointerEvent) => {
      const element = menuRef.current;
      if (element && event.target instanceof Node && element.contains(event.target)) return;
      setMenu(null);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      setMenu(null);
      setLightbox(null);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [overlayOpen]);

  const overlayTheme = useMemo(
    () => (menu || lightbox || prompt ? overlayThemeOf(contentElement) : null),
    [menu, lightbox, prompt, contentElement],
  );

  if (!editor) return <div className="rich-editor-loading">正在加载编辑器…</div>;

  const frameStyle =
    fontSize === undefined ? undefined : ({ '--editor-font-size': `${fontSize}px` } as CSSProperties);

  return (
    <div className="rich-editor-shell">
      <div className="rich-editor" style={frameStyle}>
        <EditorContent editor={editor} className="rich-editor-content" ref={setContentElement} />
      </div>
      {overlayTheme &&
        createPortal(
          <div className={overlayTheme.className} style={overlayTheme.style}>
            {menu && (
              <ContextMenu
                menu={menu}
                menuRef={menuRef}
                onAction={(action, m) => void actions.runMenuAction(editor, action, m)}
              />
            )}
            {lightbox && (
              <ImageLightbox
                lightbox={lightbox}
                onClose={() => setLightbox(null)}
                onSaveAs={(shown) => void actions.saveImageAs(shown.filename, shown.name)}
              />
            )}
            {prompt && <TextPrompt prompt={prompt} />}
          </div>,
          document.body,
        )}
    </div>
  );
}
