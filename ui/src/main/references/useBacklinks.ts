// "被引用": the notes that link to the open note, asked of the program whenever
// the open note changes and after every save, creation and deletion (each of
// them hands the list of notes a new value).
import { useEffect, useRef, useState } from 'react';
import { invoke, type Backlink } from '../../native/commands';

/** Whether a value has the shape of the program's backlink entries. */
export function isBacklinkList(value: unknown): value is Backlink[] {
  return (
    Array.isArray(value) &&
    value.every(
      (entry) =>
        typeof entry === 'object' &&
        entry !== null &&
        typeof (entry as Backlink).id === 'number' &&
        typeof (entry as Backlink).title === 'string' &&
        typeof (entry as Backlink).updatedAt === 'string',
    )
  );
}

/**
 * The notes linking to `noteId`, newest first; empty with no note open or when
 * the program cannot answer (the failure goes to the console: the section is
 * a help, not a place for errors). Only the newest question's answer is kept.
 */
export function useBacklinks(noteId: number | null, storeVersion: unknown): readonly Backlink[] {
  const [links, setLinks] = useState<readonly Backlink[]>([]);
  const asked = useRef(0);

  useEffect(() => {
    const question = ++asked.current;
    if (noteId === null) {
      setLinks([]);
      return;
    }
    invoke('list_backlinks', { id: noteId })
      .then((answer) => {
        if (question !== asked.current) return;
        if (!isBacklinkList(answer)) throw 'list_backlinks answered something that is not a list of notes';
        setLinks(answer);
      })
      .catch((error: unknown) => {
        if (question !== asked.current) return;
        console.error('list_backlinks failed', error);
        setLinks([]);
      });
  }, [noteId, storeVersion]);

  return links;
}
