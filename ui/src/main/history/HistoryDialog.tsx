// "历史版本": the open note's kept versions with their time and size change, a
// read-only view of the chosen one with the paragraphs that differ from the
// note as it is now marked, and "恢复此版本".
import { useEffect, useMemo, useState } from 'react';
import { invoke, type Note, type NoteVersion, type NoteVersionEntry } from '../../native/commands';
import { failureText } from '../errors';
import { formatNoteTime, UNTITLED_NOTE } from '../../shared/noteText';
import { keepInside } from '../components/SettingsPanel';
import { changedBlocks, contentBlocks, sizeChangeText } from './versionBlocks';
import { VersionPicture } from './VersionPicture';
import './history.css';

export const VERSIONS_LOAD_FAILED = '读取历史版本失败。';
export const VERSION_RESTORE_FAILED = '恢复历史版本失败。';

export interface HistoryDialogProps {
  note: Note;
  /** The note's text as the editor holds it now. */
  currentContent: string;
  onClose(): void;
  /** Saves unsaved edits first; false when that failed. */
  flush(): Promise<boolean>;
  onRestored(note: Note): void;
}

export function HistoryDialog({ note, currentContent, onClose, flush, onRestored }: HistoryDialogProps) {
  const [versions, setVersions] = useState<NoteVersionEntry[] | null>(null);
  const [chosen, setChosen] = useState<NoteVersion | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let current = true;
    invoke('list_note_versions', { id: note.id }).then(
      (listed) => {
        if (current) setVersions(listed);
      },
      (failure: unknown) => {
        console.error(VERSIONS_LOAD_FAILED, failure);
        if (current) setError(failureText(failure, VERSIONS_LOAD_FAILED));
      },
    );
    return () => {
      current = false;
    };
  }, [note.id]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const choose = (entry: NoteVersionEntry) => {
    setError(null);
    invoke('get_note_version', { id: note.id, version: entry.version }).then(setChosen, (failure: unknown) => {
      console.error(VERSIONS_LOAD_FAILED, failure);
      setError(failureText(failure, VERSIONS_LOAD_FAILED));
    });
  };

  const restore = async () => {
    if (!chosen || busy) return;
    setBusy(true);
    setError(null);
    try {
      // Unsaved edits are saved first, so the restore keeps them as a version.
      if (!(await flush())) return;
      onRestored(await invoke('restore_note_version', { id: note.id, version: chosen.version }));
      onClose();
    } catch (failure) {
      console.error(VERSION_RESTORE_FAILED, failure);
      setError(failureText(failure, VERSION_RESTORE_FAILED));
    } finally {
      setBusy(false);
    }
  };

  const view = useMemo(() => {
    if (!chosen) return null;
    const blocks = contentBlocks(chosen.content);
    const changed = changedBlocks(blocks, contentBlocks(currentContent));
    return { blocks, changed, count: changed.filter(Boolean).length };
  }, [chosen, currentContent]);

  return (
    <div className="history-overlay" onMouseDown={onClose}>
      <div className="history-dialog" role="dialog" aria-label="历史版本" onMouseDown={keepInside}>
        <header className="history-header">
          <strong>历史版本</strong>
          <button type="button" className="secondary-button compact-button" onClick={onClose}>
            关闭
          </button>
        </header>
        {error && (
          <div className="history-error" role="alert">
            {error}
          </div>
        )}
        <div className="history-body">
          <ul className="history-list" aria-label="版本列表">
            {versions?.length === 0 && <li className="history-empty">这条笔记还没有保存过历史版本。</li>}
            {versions?.map((entry) => (
              <li key={entry.version}>
                <button
                  type="button"
                  className={`history-entry${chosen?.version === entry.version ? ' active' : ''}`}
                  onClick={() => choose(entry)}
                >
                  <span className="history-entry-time">{formatNoteTime(entry.savedAt)}</span>
                  <span className="history-entry-size">{sizeChangeText(entry.sizeDelta)}</span>
                  <span className="history-entry-title">{entry.title.trim() || UNTITLED_NOTE}</span>
                </button>
              </li>
            ))}
          </ul>
          <div className="history-view">
            {chosen && view ? (
              <>
                <div className="history-view-meta">
                  <span>{formatNoteTime(chosen.savedAt)} 的版本</span>
                  <span>{view.count === 0 ? '与当前内容相同' : `${view.count} 段与当前内容不同`}</span>
                </div>
                <h3 className="history-view-title">{chosen.title.trim() || UNTITLED_NOTE}</h3>
                <div className="history-view-content" aria-readonly="true">
                  {view.blocks.map((block, index) =>
                    block.kind === 'text' ? (
                      <p key={index} className={view.changed[index] ? 'version-block changed' : 'version-block'}>
                        {block.text || '\u00A0'}
                      </p>
                    ) : (
                      <div key={index} className={view.changed[index] ? 'version-block changed' : 'version-block'}>
                        <VersionPicture name={block.name} />
                      </div>
                    ),
                  )}
                </div>
                <div className="history-actions">
                  <button type="button" className="primary-button" disabled={busy} onClick={() => void restore()}>
                    恢复此版本
                  </button>
                </div>
              </>
            ) : (
              <p className="history-hint">选择左侧的一个版本查看内容。</p>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
