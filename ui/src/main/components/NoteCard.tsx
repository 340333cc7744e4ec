// One note in the sidebar list.
import { memo, useState, type FocusEvent, type KeyboardEvent, type MouseEvent } from 'react';
import type { NoteSummary } from '../../native/commands';
import type { SortMode } from '../noteOrder';
import { formatNoteTime, noteCardSummary, noteDisplayTitle } from '../../shared/noteText';
import { BinIcon, PinIcon } from './icons';
import './NoteCard.css';

export interface NoteCardActions {
  onOpen(note: NoteSummary): void;
  onDelete(note: NoteSummary): void;
  onInsertReference(note: NoteSummary): void;
}

export interface NoteCardProps extends NoteCardActions {
  note: NoteSummary;
  /** The note's excerpt, its summary's own or fetched since; undefined until it has arrived. */
  excerpt: string | undefined;
  /** The note's sequence number (its id where it has none). */
  number: number;
  active: boolean;
  sortMode: SortMode;
  position: number;
  setSize: number;
  /** The list's one Tab stop: this card takes focus from the Tab key. */
  tabStop: boolean;
  /** Focus came to this card or to one of its buttons. */
  onFocusCard(id: number): void;
}

/**
 * One card of the list. While the search narrows or widens the list, only a
 * card's place in it (position, set size) changes: that re-renders the outer
 * element alone, and the card's content is rendered again only when the note,
 * its number or the sort mode changes.
 */
export const NoteCard = memo(function NoteCard(props: NoteCardProps) {
  const { note, active, onOpen, onDelete, onFocusCard } = props;
  // The card's buttons are Tab stops only while focus is on the card or in it:
  // from outside, the whole list is one stop.
  const [focusInside, setFocusInside] = useState(false);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onOpen(note);
    } else if (event.key === 'Delete') {
      event.preventDefault();
      onDelete(note);
    }
  };
  const onFocus = () => {
    setFocusInside(true);
    onFocusCard(note.id);
  };
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocusInside(false);
  };

  return (
    <div
      className={active ? 'note-card active' : 'note-card'}
      role="listitem"
      aria-current={active ? 'true' : undefined}
      aria-posinset={props.position}
      aria-setsize={props.setSize}
      data-note-id={note.id}
      tabIndex={props.tabStop ? 0 : -1}
      onClick={() => onOpen(note)}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      <NoteCardContent
        note={note}
        excerpt={props.excerpt}
        number={props.number}
        sortMode={props.sortMode}
        buttonsTabbable={focusInside}
        onDelete={onDelete}
        onInsertReference={props.onInsertReference}
      />
    </div>
  );
});

interface NoteCardContentProps extends Omit<NoteCardActions, 'onOpen'> {
  note: NoteSummary;
  excerpt: string | undefined;
  number: number;
  sortMode: SortMode;
  buttonsTabbable: boolean;
}

const NoteCardContent = memo(function NoteCardContent(props: NoteCardContentProps) {
  const { note, number, sortMode, excerpt } = props;
  const buttonTabIndex = props.buttonsTabbable ? 0 : -1;
  const title = noteDisplayTitle({ title: note.title, excerpt });

  // The card's buttons act on their own and never also open the card.
  const ownAction = (action: (note: NoteSummary) => void) => (event: MouseEvent) => {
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
          aria-label={`插入对笔记${number}的引用`}
          title="插入引用"
          tabIndex={buttonTabIndex}
          // Keeps the caret in the editor, where the reference goes.
          onMouseDown={(event) => event.preventDefault()}
          onClick={ownAction(props.onInsertReference)}
        >
          <PinIcon />
        </button>
        <button
          type="button"
          className="ghost-button note-card-delete"
          aria-label={`删除笔记${number}`}
          title="删除笔记"
          tabIndex={buttonTabIndex}
          onClick={ownAction(props.onDelete)}
        >
          <BinIcon />
        </button>
      </div>
      <div className="note-card-summary">{noteCardSummary({ excerpt })}</div>
      <div className="note-card-footer">
        <span className="note-card-time-current">
          {formatNoteTime(sortMode === 'updated' ? note.updatedAt : note.createdAt)}
        </span>
        <span className="badge note-sequence-badge compact note-sequence-badge-corner">笔记{number}</span>
      </div>
    </>
  );
});
