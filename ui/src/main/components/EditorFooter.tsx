// The editor pane's footer: the open note's times, its label, the delete
// button, the character count and the save-status pill.
import { memo, useMemo } from 'react';
import { contentToPlainText } from '../../content/content';
import type { Note } from '../../native/commands';
import { characterCount, formatNoteTime } from '../../shared/noteText';
import { savePill, type Draft, type SaveStatus } from '../useEditing';
import './EditorFooter.css';

export interface EditorFooterProps {
  note: Note;
  label: string;
  draft: Draft;
  status: SaveStatus;
  unsaved: boolean;
  onDelete(): void;
  onShowHistory(): void;
}

export const EditorFooter = memo(function EditorFooter({
  note,
  label,
  draft,
  status,
  unsaved,
  onDelete,
  onShowHistory,
}: EditorFooterProps) {
  // The draft changes with every keystroke: read it directly rather than
  // filling the list's cache with every intermediate text.
  const count = useMemo(() => characterCount(draft.title, draft.content, contentToPlainText), [draft]);
  const pill = savePill(status, unsaved);
  return (
    <footer className="editor-footer">
      <div className="editor-time-meta">
        <span>创建于 {formatNoteTime(note.createdAt)}</span>
        <span>更新于 {formatNoteTime(note.updatedAt)}</span>
      </div>
      <div className="editor-footer-meta">
        <span className="badge editor-note-badge footer">{label}</span>
        <button type="button" className="secondary-button compact-button" onClick={onDelete}>
          删除笔记
        </button>
        <button type="button" className="secondary-button compact-button" onClick={onShowHistory}>
          历史版本
        </button>
        <span className="character-count">{count}字符</span>
        <span className={`save-pill ${pill.tone}`} role="status">
          {pill.text}
        </span>
      </div>
    </footer>
  );
});
