import { describe, expect, it } from 'vitest';
import { AUTOSAVE_DELAY_MS, autosaveDelay, SAVE_FAILED, saveFailureText, saveRetryDelay } from './useEditing';

describe('autosaveDelay', () => {
  // Times in ms; the oldest unsaved change was made at 10 000.
  it.each([
    { case: 'the first change of a burst waits the full pause', now: 10_000, delay: AUTOSAVE_DELAY_MS },
    { case: 'a change 0.5 s later waits only for the rest of the oldest one’s two seconds', now: 10_500, delay: 1_500 },
    { case: 'a change 1.99 s later leaves 10 ms', now: 11_990, delay: 10 },
    { case: 'a change just when the oldest is due saves at once', now: 12_000, delay: 0 },
    { case: 'a change after an overdue save (a long render) saves at once', now: 15_000, delay: 0 },
  ])('$case', ({ now, delay }) => {
    expect(autosaveDelay(now, 10_000)).toBe(delay);
  });

  it('saves steady typing every two seconds', () => {
    // A key every 300 ms for 7 s: the timer restarts on each key, but each
    // save starts when the oldest change it carries is two seconds old.
    const saves: number[] = [];
    let first: number | null = null;
    let due = Infinity;
    for (let t = 0; t <= 7_000; t += 100) {
      if (t >= due) {
        saves.push(t);
        first = null;
        due = Infinity;
      }
      if (t % 300 === 0) {
        first ??= t;
        due = t + autosaveDelay(t, first);
      }
    }
    expect(saves).toEqual([2_000, 4_100, 6_200]);
  });
});

describe('saveRetryDelay', () => {
  it('doubles from 1 s with each failure in a row and stays at 30 s', () => {
    const delays = Array.from({ length: 9 }, (_, i) => saveRetryDelay(i + 1));
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16_000, 30_000, 30_000, 30_000, 30_000]);
    // A run of failures long enough to overflow a plain power of two still waits 30 s.
    expect(saveRetryDelay(5000)).toBe(30_000);
  });
});

describe('saveFailureText', () => {
  it.each([
    { case: 'the store busy', error: '数据库正被其他程序占用', text: '自动保存失败：数据库正被其他程序占用' },
    { case: 'a full disk', error: '磁盘已满', text: '自动保存失败：磁盘已满' },
    { case: 'the engine’s own text', error: 'disk I/O error', text: '自动保存失败：disk I/O error' },
    { case: 'an error raised in the page', error: new Error('保存的笔记不完整'), text: '保存的笔记不完整' },
    { case: 'an empty message', error: '', text: SAVE_FAILED },
    { case: 'no message at all', error: undefined, text: SAVE_FAILED },
  ])('$case', ({ error, text }) => {
    expect(saveFailureText(error)).toBe(text);
  });
});
