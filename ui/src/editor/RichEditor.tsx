// The note body editor: shows a note's content with its pictures, reports every
// change in the written form, follows links with one click, and keeps note
// references labelled. Its clipboard, context menu and lightbox live here too.
import { EditorContent, useEditor } from '@tiptap/react';
import { useEffect, useImperativeHandle, useMemo, useRef, useState, type CSSProperties, type Ref } from 'react';
import { createPortal } from 'react-dom';
import { EMPTY_CONTENT } from '../content/content';
import { ContextMenu } from './ContextMenu';
import type { EditorMenuState } from './menuState';
import { prepareForEditor, writtenFormOf, type PreparedContent } from './documentContent';
import { createEditorActions, type NoteReferenceLabels } from './editorActions';
import { insertNoteReferenceAt, type DocRange } from './editorCommands';
import { EditorInput } from './editorInput';
import { createEditorExtensions } from './extensions';
import { ImageLightbox, type LightboxState } from './ImageLightbox';
import { overlayThemeOf } from './overlayTheme';
import { forgetFailedPictures } from './pictureSources';
import { TextPrompt, type TextPromptState } from './TextPrompt';
import './RichEditor.css';

export type { NoteReferenceLabels } from './editorActions';

/** What the main window can ask of the editor through its ref. */
export interface RichEditorHandle {
  /** Puts a reference to a note at the caret (in place of the last selection). */
  insertNoteReference(id: number, label: string): void;
}

export interface RichEditorProps {
  /** The open note's content, in any form the content module reads. */
  value: string;
  /**
   * Which note the value belongs to. A value that only echoes this editor's
   * own changes is never loaded over the document; a new key always loads.
   */
  documentKey?: string | number | null;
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
  attributes: {
    class: 'rich-editor-prosemirror',
    spellcheck: 'false',
    role: 'textbox',
    'aria-multiline': 'true',
    'aria-label': '笔记正文',
  },
};

export function RichEditor(props: RichEditorProps) {
  const { value, documentKey = null, fontSize, placeholder = '', noteReferenceLabels, ref } = props;

  const latest = useRef(props);
  latest.current = props;
  // The content last known to be the note's: the value given, or the last change reported since.
  const lastValue = useRef(value);
  lastValue.current = value;
  // The contents this editor reported since the last load, oldest first. A
  // value among them is an echo: the document already holds it or something
  // newer, since a key may land between the render that passes an echo down
  // and the effect that sees it. Loading it would throw those keys away and
  // put the caret back at the start.
  const echoes = useRef<string[]>([]);
  const loadedKey = useRef(documentKey);
  const loadCounter = useRef(0);
  const loadedTicket = useRef(-1);
  const lastSelection = useRef<DocRange>({ from: 1, to: 1 });

  const [contentElement, setContentElement] = useState<HTMLDivElement | null>(null);
  const [menu, setMenu] = useState<EditorMenuState | null>(null);
  const [lightbox, setLightbox] = useState<LightboxState | null>(null);
  const [prompt, setPrompt] = useState<TextPromptState | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  // Shared by every handler below; each reads the newest props through `latest`.
  const [actions] = useState(() => createEditorActions({ latest, lastSelection, setMenu, setLightbox, setPrompt }));

  const [extensions] = useState(() => [
    ...createEditorExtensions(placeholder),
    EditorInput.configure({ actions, latest, lastSelection, setMenu }),
  ]);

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
      // While another note's pictures are being fetched, the document still
      // holds the note before it: nothing typed there belongs to the next one.
      if (loadedTicket.current !== loadCounter.current) return;
      const written = writtenFormOf(current.state.doc);
      if (written === lastValue.current) return;
      lastValue.current = written;
      echoes.current.push(written);
      latest.current.onChange?.(written);
    },
  });

  // Loading a value: each change of `value` prepares it and replaces the
  // document only when its written form differs from what the editor holds.
  useEffect(() => {
    if (!editor) return;
    const echo = documentKey === loadedKey.current ? echoes.current.indexOf(value) : -1;
    if (echo >= 0) {
      // The changes before this one will not come back as values any more.
      echoes.current.splice(0, echo + 1);
      return;
    }
    loadCounter.current += 1;
    const ticket = loadCounter.current;
    // Any other value is a note being loaded: pictures it could not show
    // before are asked for again.
    echoes.current = [];
    loadedKey.current = documentKey;
    forgetFailedPictures();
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
  }, [editor, value, documentKey, actions]);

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

  // The lightbox takes focus while it shows; closed, it gives focus back to
  // the editor that opened it unless focus went somewhere else meanwhile.
  const lightboxShown = useRef(false);
  useEffect(() => {
    if (lightbox) {
      lightboxShown.current = true;
      return;
    }
    if (!lightboxShown.current) return;
    lightboxShown.current = false;
    const active = document.activeElement;
    if ((!active || active === document.body) && editor && !editor.isDestroyed) editor.view.focus();
  }, [lightbox, editor]);

  const overlayTheme = useMemo(
    () => (menu || lightbox || prompt ? overlayThemeOf(contentElement) : null),
    [menu, lightbox, prompt, contentElement],
  );

  if (!editor) return <div className="rich-editor-loading">正在加载编辑器…</div>;

  const frameStyle = fontSize === undefined ? undefined : ({ '--editor-font-size': `${fontSize}px` } as CSSProperties);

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
                onAction={(action, m) => void action.perform({ editor, menu: m, actions })}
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
