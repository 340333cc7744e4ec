import { describe, expect, it } from 'vitest';
import type { NotePreviewPayload } from './index';
import { PreviewQueue, type PreviewOpener } from './previewQueue';

const payload = (noteId: number): NotePreviewPayload => ({
  noteId,
  noteLabel: `笔记${noteId}`,
  title: 't',
  content: '',
  createdAt: '',
  updatedAt: '',
  theme: 'light',
});

/** An opener whose calls finish only when the test releases them. */
function heldOpener() {
  const log: string[] = [];
  const pending: (() => void)[] = [];
  const hold = (name: string, fail = false) =>
    new Promise<void>((resolve, reject) => {
      log.push(`start ${name}`);
      pending.push(() => {
        log.push(`end ${name}`);
        if (fail) reject(new Error(`${name} failed`));
        else resolve();
      });
    });
  const opener: PreviewOpener = {
    open: (p) => hold(`open ${p.noteId}`, p.noteId < 0),
    close: () => hold('close'),
  };
  const releaseNext = async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
    pending.shift()?.();
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { log, opener, releaseNext };
}

describe('PreviewQueue', () => {
  it('starts a close only after the open before it has finished', async () => {
    const { log, opener, releaseNext } = heldOpener();
    const queue = new PreviewQueue(opener);
    const opened = queue.open(payload(1));
    const closed = queue.close();
    await releaseNext();
    await releaseNext();
    await Promise.all([opened, closed]);
    expect(log).toEqual(['start open 1', 'end open 1', 'start close', 'end close']);
  });

  it('reports a failed open to its caller and goes on with the next call', async () => {
    const { log, opener, releaseNext } = heldOpener();
    const queue = new PreviewQueue(opener);
    const failed = queue.open(payload(-1));
    const next = queue.open(payload(2));
    await releaseNext();
    await expect(failed).rejects.toThrow('open -1 failed');
    await releaseNext();
    await next;
    expect(log).toEqual(['start open -1', 'end open -1', 'start open 2', 'end open 2']);
  });
});
