// The excerpts of the list's cards. The program sends a summary's excerpt only
// where the first screen needs it (the first cards in either order, and notes
// shown by their excerpt for want of a title); a card whose summary lacks it
// asks for it when it comes into view, and the answer is kept here.
import type { NoteSummary } from '../native/commands';

/** The most ids one get_note_excerpts call may name. */
export const MAX_EXCERPT_IDS = 1000;

/** A fetched excerpt and the `updatedAt` of the summary it was asked for. */
export interface CachedExcerpt {
  updatedAt: string;
  excerpt: string;
}

export type ExcerptCache = ReadonlyMap<number, CachedExcerpt>;

/** What the list offers its cards: their excerpts, and a way to ask for missing ones. */
export interface ListedExcerpts {
  /** The excerpt the card of `note` shows; undefined until it has arrived. */
  of(note: NoteSummary): string | undefined;
  /**
   * Asks the program for the excerpts of those of `notes` that lack one and
   * were not asked for yet: one call for every request made in the same turn.
   */
  request(notes: readonly NoteSummary[]): void;
}

/** The summary's own excerpt, else one fetched for this very version of the note. */
export function fetchedExcerpt(note: NoteSummary, cache: ExcerptCache): string | undefined {
  if (note.excerpt !== undefined) return note.excerpt;
  const cached = cache.get(note.id);
  return cached !== undefined && cached.updatedAt === note.updatedAt ? cached.excerpt : undefined;
}
