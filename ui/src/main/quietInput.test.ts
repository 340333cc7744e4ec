import { describe, expect, it } from 'vitest';
import { INPUT_QUIET_MS, INPUT_WAIT_LIMIT_MS, quietWaitLeft } from './quietInput';

describe('quietWaitLeft', () => {
  // The wait began at 1000.
  it.each([
    { case: 'no input at all still waits the quiet time from the start', now: 1000, input: null, left: INPUT_QUIET_MS },
    { case: 'input long before the start waits from the start', now: 1100, input: 0, left: INPUT_QUIET_MS - 100 },
    { case: 'a key during the wait starts the quiet time again', now: 1300, input: 1200, left: INPUT_QUIET_MS - 100 },
    { case: 'silent long enough after the last key', now: 1200 + INPUT_QUIET_MS, input: 1200, left: 0 },
    {
      case: 'keys that never stop end at the limit',
      now: 1000 + INPUT_WAIT_LIMIT_MS - 50,
      input: 1000 + INPUT_WAIT_LIMIT_MS - 60,
      left: 50,
    },
    { case: 'past the limit', now: 1000 + INPUT_WAIT_LIMIT_MS + 10, input: 1000 + INPUT_WAIT_LIMIT_MS, left: 0 },
  ])('$case', ({ now, input, left }) => {
    expect(quietWaitLeft(now, 1000, input)).toBe(left);
  });
});
