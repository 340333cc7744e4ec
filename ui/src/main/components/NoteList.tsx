// The scrolling list of note cards. A long list renders only the cards in and
// near the visible part, between spacers that keep its full height; cards
// have one fixed height, so the window follows from the scroll position alone.
// The rendered cards whose summary came without its excerpt ask for it after
// the render, all in one request.
//
// The list is one Tab stop: one card at a time takes focus from the Tab key
// (the last one focused, else the open note's, else the first), and the arrow
// keys, Home, End, Page Up and Page Down move focus between cards. That card
// is always rendered, in view or not, so Tab never skips the list and focus
// never falls out of it when the list scrolls.
import {
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type Ref,
} from 'react';
import type { NoteSummary } from '../../native/commands';
import type { ListedExcerpts } from '../listedExcerpts';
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

export interface NoteListHandle {
  /**
   * Moves focus to the card of note `id`, rendering and scrolling to it if
   * needed. Answers false, and moves nothing, when the list does not show that note.
   */
  focusNote(id: number): boolean;
}

export interface NoteListProps extends NoteCardActions {
  notes: readonly NoteSummary[];
  numbers: ReadonlyMap<number, number>;
  excerpts: ListedExcerpts;
  openNoteId: number | null;
  sortMode: SortMode;
  ref?: Ref<NoteListHandle>;
}

/** Where a key moves focus from the card at `index` in a list of `count`; null for other keys. */
export function cardIndexForKey(key: string, index: number, count: number, pageRows: number): number | null {
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return Math.min(index + 1, last);
    case 'ArrowUp':
      return Math.max(index - 1, 0);
    case 'Home':
      return 0;
    case 'End':
      return last;
    case 'PageDown':
      return Math.min(index + pageRows, last);
    case 'PageUp':
      return Math.max(index - pageRows, 0);
    default:
      return null;
  }
}

const listStyle = {
  '--note-card-height': `${CARD_HEIGHT}px`,
  '--note-card-gap': `${CARD_GAP}px`,
} as CSSProperties;

export const NoteList = memo(function NoteList(props: NoteListProps) {
  const { notes, numbers, excerpts } = props;
  const listRef = useRef<HTMLDivElement>(null);
  const [firstRow, setFirstRow] = useState(0);
  const [viewportRows, setViewportRows] = useState(12);
  const windowed = notes.length > RENDER_ALL_UP_TO;
  const [lastFocusedId, setLastFocusedId] = useState<number | null>(null);
  // A card to focus once it has been rendered.
  const pendingFocus = useRef<number | null>(null);
  const [, setFocusTicket] = useState(0);

  // Looked up by a scan rather than through a map of every id: a search
  // answer gives a new list, and building a map of a hundred thousand entries
  // for each costs more than the few scans a render makes.
  const indexOf = useCallback(
    (id: number) => {
      const index = notes.findIndex((note) => note.id === id);
      return index === -1 ? undefined : index;
    },
    [notes],
  );

  // Not scanned again when only the scroll position changes.
  const tabStopIndex = useMemo(() => {
    let index = lastFocusedId === null ? undefined : indexOf(lastFocusedId);
    if (index === undefined && props.openNoteId !== null) index = indexOf(props.openNoteId);
    if (index === undefined && notes.length > 0) index = 0;
    return index;
  }, [indexOf, lastFocusedId, props.openNoteId, notes.length]);
  const tabStopId = tabStopIndex === undefined ? null : notes[tabStopIndex]!.id;

  const focusNote = useCallback(
    (id: number) => {
      if (indexOf(id) === undefined) return false;
      pendingFocus.current = id;
      setLastFocusedId(id);
      // A new render even when the card already holds the Tab stop.
      setFocusTicket((ticket) => ticket + 1);
      return true;
    },
    [indexOf],
  );
  useImperativeHandle(props.ref, () => ({ focusNote }), [focusNote]);

  useLayoutEffect(() => {
    const id = pendingFocus.current;
    if (id === null) return;
    const card = listRef.current?.querySelector<HTMLElement>(`[data-note-id="${id}"]`);
    if (!card) return;
    pendingFocus.current = null;
    // Focusing scrolls the card into view; the scroll moves the window with it.
    card.focus();
  });

  const onFocusCard = useCallback((id: number) => setLastFocusedId(id), []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    if (!target.classList.contains('note-card') || event.altKey || event.ctrlKey || event.metaKey) return;
    const index = indexOf(Number(target.dataset.noteId));
    if (index === undefined) return;
    const next = cardIndexForKey(event.key, index, notes.length, Math.max(1, viewportRows - 1));
    if (next === null) return;
    event.preventDefault();
    focusNote(notes[next]!.id);
  };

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

  // The rendered rows: the window, and the Tab stop wherever it is; a spacer
  // stands for each run of rows between them.
  const rows: number[] = [];
  if (tabStopIndex !== undefined && tabStopIndex < start) rows.push(tabStopIndex);
  for (let index = start; index < end; index++) rows.push(index);
  if (tabStopIndex !== undefined && tabStopIndex >= end) rows.push(tabStopIndex);

  // The rendered cards still without an excerpt ask for it once they are on screen.
  const missing: NoteSummary[] = [];
  const children = [];
  let next = 0;
  for (const index of rows) {
    if (index > next) children.push(spacer(next, index));
    next = index + 1;
    const note = notes[index]!;
    const excerpt = excerpts.of(note);
    if (excerpt === undefined) missing.push(note);
    children.push(
      <NoteCard
        key={note.id}
        note={note}
        excerpt={excerpt}
        number={numbers.get(note.id) ?? note.id}
        active={note.id === props.openNoteId}
        sortMode={props.sortMode}
        position={index + 1}
        setSize={notes.length}
        tabStop={note.id === tabStopId}
        onFocusCard={onFocusCard}
        onOpen={props.onOpen}
        onDelete={props.onDelete}
        onInsertReference={props.onInsertReference}
      />,
    );
  }
  if (next < notes.length) children.push(spacer(next, notes.length));

  // Asked once per change of the cards without an excerpt, not on every render.
  const missingRef = useRef(missing);
  missingRef.current = missing;
  const missingKey = missing.map((note) => `${note.id}@${note.updatedAt}`).join(' ');
  const requestExcerpts = excerpts.request;
  useEffect(() => {
    if (missingRef.current.length > 0) requestExcerpts(missingRef.current);
  }, [missingKey, requestExcerpts]);

  return (
    <div
      className="note-list"
      role="list"
      aria-label="笔记列表"
      ref={listRef}
      style={listStyle}
      onScroll={onScroll}
      onKeyDown={onKeyDown}
    >
      {children}
    </div>
  );
});

/** The space of the rows from `from` up to, not including, `to`. */
function spacer(from: number, to: number) {
  return (
    <div key={`spacer-${from}`} className="note-list-spacer" aria-hidden="true" style={{ height: (to - from) * ROW }} />
  );
}
