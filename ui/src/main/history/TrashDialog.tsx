// "最近删除": the deleted notes of the last 30 days, each restorable under its
// own id or erasable for good after a confirmation.
import { useCallback, useEffect, useState } from 'react';
import { invoke, type DeletedNote, type Note } from '../../native/commands';
import { confirm } from '../../native/shell';
import { failureText } from '../errors';
import { formatNoteTime, UNTITLED_NOTE } from '../../shared/noteText';
import { keepInside } from '../components/SettingsPanel';
import './history.css';

export const TRASH_LOAD_FAILED = '读取最近删除失败。';
export const TRASH_RESTORE_FAILED = '恢复笔记失败。';
export const TRASH_ERASE_FAILED = '彻底删除失败。';

/** The confirmation asked before a note is erased for good. */
export function eraseQuestion(note: DeletedNote): string {
  return `确定彻底删除“${note.title.trim() || UNTITLED_NOTE}”吗？彻底删除后无法恢复。`;
}

export interface TrashDialogProps {
  onClose(): void;
  onRestored(note: Note): void;
}

export function TrashDialog({ onClose, onRestored }: TrashDialogProps) {
  const [notes, setNotes] = useState<DeletedNote[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(() => {
    invoke('list_deleted_notes').then(setNotes, (failure: unknown) => {
      console.error(TRASH_LOAD_FAILED, failure);
      setError(failureText(failure, TRASH_LOAD_FAILED));
    });
  }, []);
  useEffect(load, [load]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const restore = async (note: DeletedNote) => {
    setError(null);
    try {
      onRestored(await invoke('restore_deleted_note', { id: note.id }));
      setNotes((current) => current?.filter((other) => other.id !== note.id) ?? null);
    } catch (failure) {
      console.error(TRASH_RESTORE_FAILED, failure);
      setError(failureText(failure, TRASH_RESTORE_FAILED));
    }
  };

  const erase = async (note: DeletedNote) => {
    setError(null);
    try {
      if ((await confirm(eraseQuestion(note))) !== true) return;
      await invoke('erase_deleted_note', { id: note.id });
      setNotes((current) => current?.filter((other) => other.id !== note.id) ?? null);
    } catch (failure) {
      console.error(TRASH_ERASE_FAILED, failure);
      setError(failureText(failure, TRASH_ERASE_FAILED));
    }
  };

  return (
    <div className="history-overlay" onMouseDown={onClose}>
      <div className="history-dialog trash-dialog" role="dialog" aria-label="最近删除" onMouseDown={keepInside}>
        <header className="history-header">
          <strong>最近删除</strong>
          <span className="history-note">删除超过 30 天的笔记会在启动时彻底清除。</span>
          <button type="button" className="secondary-button compact-button" onClick={onClose}>
            关闭
          </button>
        </header>
        {error && (
          <div className="history-error" role="alert">
            {error}
          </div>
        )}
        <ul className="trash-list">
          {notes?.length === 0 && <li className="history-empty">没有最近删除的笔记。</li>}
          {notes?.map((note) => (
            <li key={note.id} className="trash-entry" data-note-id={note.id}>
              <div className="trash-entry-text">
                <strong>{note.title.trim() || UNTITLED_NOTE}</strong>
                <span className="trash-entry-excerpt">{note.excerpt}</span>
                <span className="trash-entry-time">删除于 {formatNoteTime(note.deletedAt)}</span>
              </div>
              <div className="trash-entry-actions">
                <button type="button" className="primary-button compact-button" onClick={() => void restore(note)}>
                  恢复
                </button>
                <button
                  type="button"
                  className="secondary-button compact-button danger"
                  onClick={() => void erase(note)}
                >
                  彻底删除
                </button>
              </div>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
