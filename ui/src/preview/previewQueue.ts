// Runs the opener's calls one after another.
//
// The opener awaits several shell calls per step and does not queue itself: a
// close that started while a new window was still being created would find no
// window to destroy, and the window would then appear for a note that is no
// longer previewed; two opens in a row could both try to create the window.
// Chaining the calls keeps the window's fate that of the last call made.
import { closeNotePreview, openNotePreview, type NotePreviewPayload } from './index';

export interface PreviewOpener {
  open(payload: NotePreviewPayload): Promise<void>;
  close(): Promise<void>;
}

export const notePreviewOpener: PreviewOpener = { open: openNotePreview, close: closeNotePreview };

export class PreviewQueue {
  private tail: Promise<unknown> = Promise.resolve();

  constructor(private readonly opener: PreviewOpener = notePreviewOpener) {}

  /** Hands the payload to the opener once every earlier call has finished; settles as that call does. */
  open(payload: NotePreviewPayload): Promise<void> {
    return this.enqueue(() => this.opener.open(payload));
  }

  /** Closes the preview once every earlier call has finished. */
  close(): Promise<void> {
    return this.enqueue(() => this.opener.close());
  }

  private enqueue(step: () => Promise<void>): Promise<void> {
    const run = this.tail.then(step);
    // A failed step must not hold up the ones behind it.
    this.tail = run.catch(() => undefined);
    return run;
  }
}
