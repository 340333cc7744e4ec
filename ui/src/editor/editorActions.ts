// What the editor does for the user beyond typing: loading notes, following
// links, pasting pictures, saving them, and the context menu's actions.
import type { Editor } from '@tiptap/core';
import { EditorState, NodeSelection, Selection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { fileLinkPath, noteIdFromHref, pathDisplayName, toFileLinkHref } from '../content/content';
import { invoke } from '../native/commands';
import { openUrl, saveDialog } from '../native/shell';
import { clipboardText, copyPicture, copyTextOf, documentText, pictureExtension, readClipboard } from './clipboard';
import type { EditorMenuState, MenuAction } from './ContextMenu';
import { toEditorDocument, writtenFormOf, type PreparedContent } from './documentContent';
import {
  insertLinkedText,
  insertPicture,
  insertPlainText,
  linkRange,
  unlinkRange,
  type DocRange,
  type LinkAttributes,
} from './editorCommands';
import { isAllowedLinkHref } from './extensions';
import { failureMessage } from './failures';
import type { LightboxState } from './ImageLightbox';
import { relabelNoteReferences } from './linkRuns';
import { labelExtension, looksLikeWebAddress, normalizeWebHref } from './menuRules';
import { resolvePictureSource } from './pictureSources';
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
}

export type EditorActions = ReturnType<typeof createEditorActions>;
