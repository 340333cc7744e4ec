// Waiting for the keyboard to fall silent before the save that precedes quitting.
//
// Keys typed just before the program is told to quit may still be on their way
// to this page: the web view hands key events over one at a time, each after
// the page has handled the one before, and the program's request to save can
// overtake the ones still waiting. So the page saves only once no input has
// arrived for a short while, which also covers keys that reached the program a
// moment after the request.

/** How long the page's input must have been silent before the quit's save. */
export const INPUT_QUIET_MS = 400;
/**
 * The longest the quit's save waits for silence. On a busy machine the web
 * view was seen handing over the keys of one quick burst for more than two
 * seconds after the request; the program ends three seconds after asking,
 * which leaves the last save its time.
 */
export const INPUT_WAIT_LIMIT_MS = 2400;

/**
 * Milliseconds still to wait at `now` for a wait that began at `startedAt`:
 * until INPUT_QUIET_MS have passed since both the start and the latest input
 * (`lastInputAt`, null when none came), but never past INPUT_WAIT_LIMIT_MS from the start.
 */
export function quietWaitLeft(now: number, startedAt: number, lastInputAt: number | null): number {
  const lastActivity = Math.max(startedAt, lastInputAt ?? startedAt);
  const quietLeft = lastActivity + INPUT_QUIET_MS - now;
  const limitLeft = startedAt + INPUT_WAIT_LIMIT_MS - now;
  return Math.max(0, Math.min(quietLeft, limitLeft));
}

// Everything a key or an input method does to a field or the editor.
const INPUT_EVENTS = [
  'keydown',
  'keyup',
  'beforeinput',
  'input',
  'compositionstart',
  'compositionupdate',
  'compositionend',
];

export interface InputWatch {
  /** When the latest input event arrived (Date.now()), or null. */
  lastInputAt(): number | null;
  stop(): void;
}

/** Notes the time of every input event that reaches `target`, before any handler can stop it. */
export function watchInput(target: EventTarget): InputWatch {
  let last: number | null = null;
  const note = () => {
    last = Date.now();
  };
  for (const type of INPUT_EVENTS) target.addEventListener(type, note, { capture: true, passive: true });
  return {
    lastInputAt: () => last,
    stop: () => {
      for (const type of INPUT_EVENTS) target.removeEventListener(type, note, { capture: true });
    },
  };
}

/**
 * The save before quitting: runs `save` at once (the program may stop waiting
 * before the keys do), then once more when the input has been silent for
 * INPUT_QUIET_MS or the wait has reached its limit. Saving only at those two
 * moments keeps the page free to take the keys still arriving. Answers the
 * last save's result.
 */
export async function saveUntilInputQuiet(watch: InputWatch, save: () => Promise<boolean>): Promise<boolean> {
  const startedAt = Date.now();
  await save();
  for (;;) {
    const left = quietWaitLeft(Date.now(), startedAt, watch.lastInputAt());
    if (left <= 0) return save();
    await new Promise((resolve) => setTimeout(resolve, left));
  }
}
