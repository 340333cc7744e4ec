// The sidebar: heading with the new-note button, search field, count and sort
// button, and the list of note cards.
import { memo, useImperativeHandle, useRef, type Ref } from 'react';
import type { NoteSummary } from '../../native/commands';
import type { SortMode } from '../noteOrder';
import type { ListedExcerpts } from '../listedExcerpts';
import { indexProgressText } from '../useIndexProgress';
import { NoteList, type NoteListHandle } from './NoteList';
import type { NoteCardActions } from './NoteCard';
import './Sidebar.css';

export interface SidebarProps extends NoteCardActions {
  searchText: string;
  listedSearchText: string;
  onSearch(text: string): void;
  sortMode: SortMode;
  onToggleSort(): void;
  onCreate(): void;
  loading: boolean;
  /** While the search tables are being built: how far, shown in the list's place. */
  indexProgress: number | null;
  visibleNotes: readonly NoteSummary[];
  numbers: ReadonlyMap<number, number>;
  excerpts: ListedExcerpts;
  openNoteId: number | null;
  onShowTrash(): void;
  ref?: Ref<SidebarHandle>;
}

export interface SidebarHandle {
  /** Focuses the card of note `id`; false when the list does not show it. */
  focusNote(id: number): boolean;
  focusNewNoteButton(): void;
}

/** The count line: search results while the (deferred) search text is not blank. */
export function countText(count: number, listedSearchText: string): string {
  return listedSearchText.trim() ? `${count} 条搜索结果` : `${count} 条笔记`;
}

export const Sidebar = memo(function Sidebar(props: SidebarProps) {
  const listRef = useRef<NoteListHandle>(null);
  const newNoteRef = useRef<HTMLButtonElement>(null);
  useImperativeHandle(
    props.ref,
    () => ({
      focusNote: (id) => listRef.current?.focusNote(id) ?? false,
      focusNewNoteButton: () => newNoteRef.current?.focus(),
    }),
    [],
  );
  return (
    <aside className="panel sidebar" aria-busy={props.loading} aria-labelledby="sidebar-heading">
      <div className="sidebar-header">
        <h2 className="section-kicker" id="sidebar-heading">
          全部笔记
        </h2>
        <button
          type="button"
          className="primary-button new-note-button"
          aria-label="新建"
          ref={newNoteRef}
          onClick={props.onCreate}
        >
          新建
        </button>
      </div>
      <label className="search-field">
        <span>搜索标题或正文</span>
        <input
          type="text"
          placeholder="例如：会议、灵感、待办"
          value={props.searchText}
          onChange={(event) => props.onSearch(event.target.value)}
          spellCheck={false}
          autoComplete="off"
        />
      </label>
      <div className="sidebar-meta">
        <span className="note-count" data-search={props.listedSearchText}>
          {countText(props.visibleNotes.length, props.listedSearchText)}
        </span>
        <button type="button" className="sort-toggle-button sort-toggle-inline" onClick={props.onToggleSort}>
          排序: {props.sortMode === 'updated' ? '更新时间' : '创建时间'}
        </button>
      </div>
      {props.indexProgress !== null ? (
        <div className="index-progress" role="status">
          {indexProgressText(props.indexProgress)}
        </div>
      ) : (
        <NoteList
          ref={listRef}
          notes={props.visibleNotes}
          numbers={props.numbers}
          excerpts={props.excerpts}
          openNoteId={props.openNoteId}
          sortMode={props.sortMode}
          onOpen={props.onOpen}
          onDelete={props.onDelete}
          onInsertReference={props.onInsertReference}
        />
      )}
      {props.indexProgress === null && !props.loading && props.visibleNotes.length === 0 && (
        <div className="empty-list">
          <strong>没有找到匹配的笔记</strong>
          <span>试试更短的关键词，或者直接新建一条。</span>
        </div>
      )}
      <button type="button" className="sort-toggle-button trash-button" onClick={props.onShowTrash}>
        最近删除
      </button>
    </aside>
  );
});
