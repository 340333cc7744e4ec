import { describe, expect, it } from 'vitest';
import {
  loadSettings,
  loadSortMode,
  normalizeSettings,
  serializeSettings,
  SETTINGS_KEY,
  SORT_MODE_KEY,
} from './settings';
import { placePanel } from './usePanels';
import { hasUnsavedEdits, savePill } from './useEditing';

const storage = (entries: Record<string, string>) => ({ getItem: (key: string) => entries[key] ?? null });
const broken = {
  getItem: () => {
    throw new Error('denied');
  },
};

describe('settings', () => {
  it.each([
    [null, { theme: 'light', fontSize: 16 }],
    ['text', { theme: 'light', fontSize: 16 }],
    [[], { theme: 'light', fontSize: 16 }],
    [
      { theme: 'dark', fontSize: 18 },
      { theme: 'dark', fontSize: 18 },
    ],
    [
      { theme: 'Dark', fontSize: '14' },
      { theme: 'light', fontSize: 16 },
    ],
    [
      { theme: 'dark', fontSize: 15 },
      { theme: 'dark', fontSize: 16 },
    ],
    [
      { fontSize: 14, extra: true },
      { theme: 'light', fontSize: 14 },
    ],
  ])('normalizeSettings(%j)', (value, expected) => {
    expect(normalizeSettings(value)).toEqual(expected);
  });

  it.each([
    ['missing', storage({})],
    ['empty', storage({ [SETTINGS_KEY]: '' })],
    ['not JSON', storage({ [SETTINGS_KEY]: '{theme:' })],
    ['unreadable', broken],
  ])('loadSettings gives the defaults when the stored text is %s', (_, store) => {
    expect(loadSettings(store)).toEqual({ theme: 'light', fontSize: 16 });
  });

  it('loadSettings reads a stored record and the text lists theme then fontSize only', () => {
    const settings = loadSettings(storage({ [SETTINGS_KEY]: '{"fontSize":14,"theme":"dark","x":1}' }));
    expect(serializeSettings(settings)).toBe('{"theme":"dark","fontSize":14}');
  });

  it.each([
    [storage({ [SORT_MODE_KEY]: 'created' }), 'created'],
    [storage({ [SORT_MODE_KEY]: 'Created' }), 'updated'],
    [storage({}), 'updated'],
    [broken, 'updated'],
  ])('loadSortMode %#', (store, expected) => {
    expect(loadSortMode(store)).toBe(expected);
  });
});

describe('placePanel', () => {
  const shell = { top: 0, left: 0, right: 1000, bottom: 700, width: 1000 };
  const anchor = (right: number) => ({ top: 10, left: right - 32, right, bottom: 42, width: 32 });

  it.each([
    ['lines up the right edges under the anchor', shell, anchor(900), 292, { top: 52, left: 608 }],
    ['keeps 12 px from the left edge', shell, anchor(200), 292, { top: 52, left: 12 }],
    ['keeps 12 px from the right edge', shell, anchor(999), 340, { top: 52, left: 648 }],
    [
      'stays at 12 px in a shell narrower than the panel',
      { ...shell, width: 300 },
      anchor(280),
      292,
      { top: 52, left: 12 },
    ],
    [
      'rounds and measures from the shell',
      { ...shell, top: 5.4, left: 20 },
      anchor(500.6),
      292,
      { top: 47, left: 189 },
    ],
  ])('%s', (_, shellBox, anchorBox, width, expected) => {
    expect(placePanel(shellBox, anchorBox, width)).toEqual(expected);
  });
});

describe('save pill', () => {
  it.each([
    ['saving', true, '正在保存', 'warm'],
    ['error', false, '保存失败', 'danger'],
    ['idle', true, '等待保存', 'good'],
    ['saved', true, '等待保存', 'good'],
    ['idle', false, '已保存', 'good'],
  ] as const)('%s with unsaved=%s shows %s', (status, unsaved, text, tone) => {
    expect(savePill(status, unsaved)).toEqual({ text, tone });
  });

  it('counts edits only against the snapshot of the open note', () => {
    const open = { id: 1, title: 'a', content: 'b', createdAt: '', updatedAt: '' };
    expect(hasUnsavedEdits(open, { id: 1, title: 'a', content: 'b' }, { title: 'a', content: 'b' })).toBe(false);
    expect(hasUnsavedEdits(open, { id: 1, title: 'a', content: 'b' }, { title: 'a ', content: 'b' })).toBe(true);
    expect(hasUnsavedEdits(open, { id: 2, title: 'a', content: 'b' }, { title: 'x', content: 'b' })).toBe(false);
    expect(hasUnsavedEdits(null, null, { title: 'x', content: '' })).toBe(false);
  });
});
