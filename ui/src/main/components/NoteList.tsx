// The scrolling list of note cards. A long list renders only the cards in and
// near the visible part, between two spacers that keep its full height; cards
// have one fixed height, so the window follows from the scroll position alone.
import { memo, useEffect, useRef, useState, type CSSProperties } from 'react';
import type { Note } from '../../native/commands';
import type { SortMode } from '../noteOrder';
import { NoteCard, type NoteCardActions } from './NoteCard';
import './NoteList.css';

/** Height of one card and the space under it, in CSS pixels; the style sheet reads both. */
export const CARD_HEIGHT = 112;
export const CARD_GAP = 10;
const ROW = CARD_HEIGHT + CARD_GAP;
/** Lists up to this long render every card. */
const RENDER_ALL_UP_TO = 60;
/** Cards rendered beyond each end of the visible part. */
const OVERSCAN = 8;

export interface NoteListProps extends NoteCardActions {
  notes: readonly Note[];
  numbers: ReadonlyMap<number, number>;
  openNoteId: number | null;
  sortMode: SortMode;
}

const listStyle = {
  '--note-card-height': `${CARD_HEIGHT}px`,
  '--note-card-gap': `${CARD_GAP}px`,
} as CSSProperties;

export const NoteList = memo(function NoteList(props: NoteListProps) {
  const { notes, numbers } = props;
  const listRef = useRef<HTMLDivElement>(null);
  const [firstRow, setFirstRow] = useState(0);
  const [viewportRows, setViewportRows] = useState(12);
  const windowed = notes.length > RENDER_ALL_UP_TO;

  useEffect(() => {
    const list = listRef.current;
    if (!list || !windowed) return;
    // The observer reports the list's height once layout has run, without
    // forcing a layout of its own; until then a guess of rows is rendered.
    const observer = new ResizeObserver(([entry]) => {
      if (entry) setViewportRows(Math.max(1, Math.ceil(entry.contentRect.height / ROW)));
    });
    observer.observe(list);
    setFirstRow(Math.floor(list.scrollTop / ROW));
    return () => observer.disconnect();
  }, [windowed]);

  const onScroll = windowed
    ? () => {
        const list = listRef.current;
        if (list) setFirstRow(Math.floor(list.scrollTop / ROW));
      }
    : undefined;

  let start = 0;
  let end = notes.length;
  if (windowed) {
    // A shorter list (after a search) may leave the old scroll position past its end.
    const first = Math.min(firstRow, Math.max(0, notes.length - viewportRows));
    start = Math.max(0, first - OVERSCAN);
    end = Math.min(notes.length, first + viewportRows + OVERSCAN);
  }

  const cards = [];
  for (let index = start; index < end; index++) {
    const note = notes[index]!;
    cards.push(
      <NoteCard
        key={note.id}
        note={note}
        number={numbers.get(note.id) ?? note.id}
        active={note.id === props.openNoteId}
        sortMode={props.sortMode}
        position={index + 1}
        setSize={notes.length}
        onOpen={props.onOpen}
        onDelete={props.onDelete}
        onInsertReference={props.onInsertReference}
      />,
    );
  }

  return (
    <div className="note-list" role="list" aria-label="笔记列表" ref={listRef} style={listStyle} onScroll={onScroll}>
      {start > 0 && <div className="note-list-spacer" aria-hidden="true" style={{ height: start * ROW }} />}
      {cards}
      {end < notes.length && (
        <div className="note-list-spacer" aria-hidden="true" style={{ height: (notes.length - end) * ROW }} />
      )}
    </div>
  );
});
