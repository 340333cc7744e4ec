// The editor pane: the open note (title field, rich-text editor, footer) or,
// with no note open, the invitation to create the first one; the error banner
// under either.
import { lazy, memo, Suspense, useEffect, useRef, type Ref } from 'react';
import type { Backlink, Note } from '../../native/commands';
import type { RichEditorHandle } from '../../editor/RichEditor';
import type { Draft, SaveStatus } from '../useEditing';
import { Backlinks } from './Backlinks';
import { EditorFooter } from './EditorFooter';
import './EditorPane.css';

/**
 * The editor and everything under it (Tiptap, ProseMirror: most of the page's
 * code) is a chunk of its own, fetched once the page has painted a frame after
 * the editor was first asked for, so the list paints without waiting for it.
 */
export function loadRichEditor() {
  return import('../../editor/RichEditor');
}

const afterNextPaint = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));

const RichEditor = lazy(() =>
  afterNextPaint()
    .then(loadRichEditor)
    .then((module) => ({ default: module.RichEditor })),
);

export const EDITOR_PLACEHOLDER = '从这里开始记录。支持自动保存、粘贴图片、右键设置网页/文件链接，并可直接点击打开。';

export interface EditorPaneProps {
  note: Note | null;
  label: string;
  draft: Draft;
  status: SaveStatus;
  unsaved: boolean;
  fontSize: number;
  referenceLabels: ReadonlyMap<number, string>;
  error: string | null;
  /** Why saving is off (a store opened read-only), shown above the error banner. */
  notice: string | null;
  editorRef: Ref<RichEditorHandle>;
  onTitleChange(title: string): void;
  onContentChange(content: string): void;
  onLeaveField(): void;
  onEditorError(message: string): void;
  onClearError(): void;
  onNoteLinkOpen(id: number): void;
  onDeleteOpenNote(): void;
  onCreate(): void;
  /** The note whose title field takes focus when it shows (a new note's); a new object asks again. */
  titleFocus: { id: number } | null;
  /** The empty state's sentence about what closing the window does. */
  closingSentence: string;
  backlinks: readonly Backlink[];
  onOpenBacklink(id: number): void;
  onShowHistory(): void;
}

interface TitleFieldProps {
  noteId: number;
  value: string;
  focusRequest: { id: number } | null;
  onChange(title: string): void;
  onBlur(): void;
}

/**
 * The title field. It shows only once the editor's code is there, so a request
 * to focus it waits for it to mount, and is answered once.
 */
function TitleField({ noteId, value, focusRequest, onChange, onBlur }: TitleFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  const answered = useRef<{ id: number } | null>(null);
  useEffect(() => {
    if (!focusRequest || focusRequest.id !== noteId || answered.current === focusRequest) return;
    answered.current = focusRequest;
    input.current?.focus();
  }, [focusRequest, noteId]);
  return (
    <input
      ref={input}
      className="title-input"
      type="text"
      placeholder="输入标题"
      aria-label="标题"
      value={value}
      onChange={(event) => onChange(event.target.value)}
      onBlur={onBlur}
    />
  );
}

export const EditorPane = memo(function EditorPane(props: EditorPaneProps) {
  const { note } = props;
  return (
    <main className="panel editor" aria-label="笔记编辑区">
      {note ? (
        // The open note shows whole, title and body together, once the
        // editor's code is there.
        <Suspense fallback={<div className="rich-editor-pending" aria-busy="true" />}>
          <div className="editor-note-layout">
            <div className="editor-main-pane">
              <h2 className="visually-hidden">编辑笔记</h2>
              <TitleField
                noteId={note.id}
                value={props.draft.title}
                focusRequest={props.titleFocus}
                onChange={props.onTitleChange}
                onBlur={props.onLeaveField}
              />
              <RichEditor
                ref={props.editorRef}
                value={props.draft.content}
                documentKey={note.id}
                fontSize={props.fontSize}
                placeholder={EDITOR_PLACEHOLDER}
                noteReferenceLabels={props.referenceLabels}
                onChange={props.onContentChange}
                onBlur={props.onLeaveField}
                onError={props.onEditorError}
                onClearError={props.onClearError}
                onNoteLinkOpen={props.onNoteLinkOpen}
              />
              <Backlinks links={props.backlinks} onOpen={props.onOpenBacklink} />
              <EditorFooter
                note={note}
                label={props.label}
                draft={props.draft}
                status={props.status}
                unsaved={props.unsaved}
                onDelete={props.onDeleteOpenNote}
                onShowHistory={props.onShowHistory}
              />
            </div>
          </div>
        </Suspense>
      ) : (
        <div className="editor-empty">
          <div className="empty-illustration" aria-hidden="true">
            ✓
          </div>
          <h2>还没有笔记</h2>
          <p>新建一条笔记后，内容会自动保存到本地 SQLite 数据库。{props.closingSentence}</p>
          <button type="button" className="primary-button large" onClick={props.onCreate}>
            创建第一条笔记
          </button>
        </div>
      )}
      {props.notice && (
        <div className="error-banner store-notice" role="status">
          {props.notice}
        </div>
      )}
      {props.error && (
        <div className="error-banner" role="alert">
          {props.error}
        </div>
      )}
    </main>
  );
});
