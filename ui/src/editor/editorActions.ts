// What the editor does for the user beyond typing: loading notes, following
// links, pasting pictures, saving them, and the context menu's actions.
import type { Editor } from '@tiptap/core';
import { EditorState, NodeSelection, Selection } from '@tiptap/pm/state';
import type { Node as PMNode } from '@tiptap/pm/model';
import type { EditorView } from '@tiptap/pm/view';
import { fileLinkPath, noteIdFromHref, pathDisplayName, toFileLinkHref } from '../content/content';
import { base64Bytes, invoke } from '../native/commands';
import { openUrl, saveDialog } from '../native/shell';
import { clipboardPicture, clipboardText, copyPicture, documentText, pictureExtension } from './clipboard';
import type { EditorMenuState } from './menuState';
import { toEditorDocument, writtenFormOf, type PreparedContent } from './documentContent';
import { insertLinkedText, insertPicture, linkRange, type DocRange, type LinkAttributes } from './editorCommands';
import { isAllowedLinkHref } from './extensions';
import { failureMessage } from './failures';
import type { LightboxState } from './ImageLightbox';
import { relabelNoteReferences } from './linkRuns';
import { labelExtension, looksLikeWebAddress, normalizeWebHref } from './menuRules';
import { rememberPictureSource, resolvePictureSource } from './pictureSources';
import type { TextPromptState } from './TextPrompt';

/** Shown when the address given for a link is one the editor does not keep (a script address, say). */
export const LINK_REFUSED = '这个地址不能设为链接：只支持网页、邮件、电话等安全的地址。';

/** The label each existing note's references show, by note id. */
export type NoteReferenceLabels = ReadonlyMap<number, string> | Readonly<Record<number, string>>;

/** The parent's callbacks and labels, as last rendered. */
export interface EditorCallbacks {
  noteReferenceLabels?: NoteReferenceLabels;
  onError?: (message: string) => void;
  onClearError?: () => void;
  onNoteLinkOpen?: (id: number) => void;
}

/** What the actions read and change of the component. */
export interface EditorActionsContext {
  latest: { readonly current: EditorCallbacks };
  lastSelection: { current: DocRange };
  setMenu: (menu: EditorMenuState | null) => void;
  setLightbox: (lightbox: LightboxState | null) => void;
  setPrompt: (prompt: TextPromptState | null) => void;
}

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

/** The editor's actions, made once per component; each reads the newest callbacks through `latest`. */
export function createEditorActions({ latest, lastSelection, setMenu, setLightbox, setPrompt }: EditorActionsContext) {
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
        // The program's own words say more than the fixed text: the file is
        // missing, or it is a program or launcher that was only shown in its folder.
        await invoke('open_local_path', { path: fileLinkPath(href) }).catch((reason: unknown) => {
          throw typeof reason === 'string' && reason ? new Error(reason, { cause: reason }) : reason;
        });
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
      const bytes = await base64Bytes(file);
      const name = await invoke('save_pasted_image', { bytes, extension: pictureExtension(file.type) });
      // The page holds the bytes already: the picture is shown from them, not
      // asked back from the program as a "data:" address of the same size again.
      rememberPictureSource(name, URL.createObjectURL(file));
      const src = await resolvePictureSource(name);
      insertPicture(target, { src, alt: pathDisplayName(name), imageName: name }, range);
    } catch (error) {
      report(error, '粘贴图片失败。');
    }
  };

  /**
   * Puts a picture on the clipboard. For a cut, the picture then leaves the
   * document, if it is still where it was; a failure is reported with
   * `failureText` and changes nothing.
   */
  const copyPictureOut = async (
    picture: { filename: string | null; src: string | null },
    failureText: string,
    cut?: { target: Editor; pos: number; node: PMNode },
  ) => {
    try {
      await copyPicture(picture.filename, picture.src);
    } catch (error) {
      report(error, failureText);
      return;
    }
    if (!cut) return;
    const { target, pos, node } = cut;
    if (target.isDestroyed || target.state.doc.nodeAt(pos) !== node) return;
    target.view.dispatch(target.state.tr.delete(pos, pos + node.nodeSize).scrollIntoView());
  };

  /** Copy or cut of the selected picture, from the keyboard or the page's own menu. */
  const copyPictureNode = (target: Editor, pos: number, node: PMNode, cut: boolean) =>
    copyPictureOut(
      { filename: node.attrs.imageName as string | null, src: node.attrs.src as string | null },
      cut ? '剪切图片失败。' : '复制图片失败。',
      cut ? { target, pos, node } : undefined,
    );

  /**
   * A paste whose event listed no picture: the picture the asynchronous
   * clipboard holds, else the editor's own paste of what the event carried.
   */
  const pasteFromClipboard = async (target: Editor, range: DocRange, html: string, plain: string) => {
    let file: File | null = null;
    try {
      file = await clipboardPicture();
    } catch (error) {
      console.error('reading a picture from the clipboard failed', error);
    }
    if (target.isDestroyed) return;
    if (file) await insertPictureFile(target, file, range);
    else if (html) target.view.pasteHTML(html);
    else if (plain) target.view.pasteText(plain);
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
      let proposed: string;
      if (m.linkKind === kind && m.href) {
        proposed = kind === 'file' ? fileLinkPath(m.href) : m.href;
      } else {
        const clip = (await clipboardText()).trim();
        proposed = kind === 'file' ? clip : looksLikeWebAddress(clip) ? normalizeWebHref(clip) : '';
      }
      const answer = await ask(kind === 'web' ? '输入网页地址' : '输入文件或文件夹路径', proposed);
      wanted = (answer ?? '').trim();
      // The prompt took focus from the editor: it goes back there, answered or not.
      if (!target.isDestroyed) target.view.focus();
    }
    closeMenu();
    if (!wanted || target.isDestroyed) return;
    const href = kind === 'web' ? normalizeWebHref(wanted) : toFileLinkHref(wanted);
    if (!href || !isAllowedLinkHref(href)) {
      report(null, LINK_REFUSED);
      return;
    }
    const attrs: LinkAttributes = {
      href,
      linkKind: kind,
      target: kind === 'web' ? '_blank' : null,
      rel: kind === 'web' ? 'noopener noreferrer nofollow' : null,
    };
    if (m.hasSelection) linkRange(target, m.range, attrs);
    else insertLinkedText(target, kind === 'web' ? href : pathDisplayName(href), attrs);
  };

  return {
    report,
    clearError,
    closeMenu,
    lastSelection,
    refreshLabels,
    applyLoad,
    followLink,
    selectPicture,
    openLightbox,
    insertPictureFile,
    copyPictureOut,
    copyPictureNode,
    pasteFromClipboard,
    saveImageAs,
    makeLink,
  };
}

export type EditorActions = ReturnType<typeof createEditorActions>;
