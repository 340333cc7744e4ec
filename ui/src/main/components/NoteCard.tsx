// One note in the sidebar list.
import { memo, type KeyboardEvent, type MouseEvent } from 'react';
import type { Note } from '../../native/commands';
import type { SortMode } from '../noteOrder';
import { formatNoteTime, noteCardSummary, noteDisplayTitle } from '../noteText';
import { BinIcon, PinIcon } from './icons';
import './NoteCard.css';

export interface NoteCardActions {
  onOpen(note: Note): void;
  onDelete(note: Note): void;
  onInsertReference(note: Note): void;
}

export interface NoteCardProps extends NoteCardActions {
  note: Note;
  /** The note's sequence number (its id where it has none). */
  number: number;
  active: boolean;
  sortMode: SortMode;
  position: number;
  setSize: number;
}

/**
 * One card of the list. While the search narrows or widens the list, only a
 * card's place in it (position, set size) changes: that re-renders the outer
 * element alone, and the card's content is rendered again only when the note,
 * its number or the sort mode changes.
 */
export const NoteCard = memo(function NoteCard(props: NoteCardProps) {
  const { note, active, onOpen } = props;

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget && (event.key === 'Enter' || event.key === ' ')) {
      event.preventDefault();
      onOpen(note);
    }
  };

  return (
    <div
      className={active ? 'note-card active' : 'note-card'}
      role="listitem"
      aria-current={active ? 'true' : undefined}
      aria-posinset={props.position}
      aria-setsize={props.setSize}
      tabIndex={0}
      onClick={() => onOpen(note)}
      onKeyDown={onKeyDown}
    >
      <NoteCardContent
        note={note}
        number={props.number}
        sortMode={props.sortMode}
        onDelete={props.onDelete}
        onInsertReference={props.onInsertReference}
      />
    </div>
  );
});

interface NoteCardContentProps extends Omit<NoteCardActions, 'onOpen'> {
  note: Note;
  number: number;
  sortMode: SortMode;
}

const NoteCardContent = memo(function NoteCardContent(props: NoteCardContentProps) {
  const { note, number, sortMode } = props;
  const title = noteDisplayTitle(note);

  // The card's buttons act on their own and never also open the card.
  const ownAction = (action: (note: Note) => void) => (event: MouseEvent) => {
    event.stopPropagation();
    action(note);
  };

  return (
    <>
      <div className="note-card-heading" title={title}>
        {title}
      </div>
      <div className="note-card-action-row">
        <button
          type="button"
          className="ghost-button note-card-reference"
          aria-label={`Insert reference to note ${number}`}
          title="插入引用"
          // Keeps the caret in the editor, where the reference goes.
          onMouseDown={(event) => event.preventDefault()}
          onClick={ownAction(props.onInsertReference)}
        >
          <PinIcon />
        </button>
        <button
          type="button"
          className="ghost-button note-card-delete"
          aria-label="Delete note"
          title="删除笔记"
          onClick={ownAction(props.onDelete)}
        >
          <BinIcon />
        </button>
      </div>
      <div className="note-card-summary">{noteCardSummary(note)}</div>
      <div className="note-card-footer">
        <span className="note-card-time-current">
          {formatNoteTime(sortMode === 'updated' ? note.updatedAt : note.createdAt)}
        </span>
        <span className="note-sequence-badge compact note-sequence-badge-corner">笔记{number}</span>
      </div>
    </>
  );
});
