// "被引用": under the editor, one entry per note that links to the open note.
// Hidden while nothing links to it.
import { memo } from 'react';
import type { Backlink } from '../../native/commands';
import { UNTITLED_NOTE } from '../../shared/noteText';
import './Backlinks.css';

export const BACKLINKS_HEADING = '被引用';

export interface BacklinksProps {
  links: readonly Backlink[];
  onOpen(id: number): void;
}

export const Backlinks = memo(function Backlinks({ links, onOpen }: BacklinksProps) {
  if (links.length === 0) return null;
  return (
    <section className="backlinks" aria-label={BACKLINKS_HEADING}>
      <h3 className="backlinks-heading">{BACKLINKS_HEADING}</h3>
      <ul className="backlinks-list">
        {links.map((link) => (
          <li key={link.id}>
            <button type="button" className="backlink" onClick={() => onOpen(link.id)}>
              {link.title.trim() || UNTITLED_NOTE}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
});
