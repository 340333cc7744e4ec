// The page's preferences in browser storage: theme and editor font size under
// one key, the list's sort mode under another. Anything unreadable or outside
// the allowed values reads as the default, silently.
import type { Theme } from '../shared/theme';
import type { SortMode } from './noteOrder';

export type { Theme };
export type FontSize = 14 | 16 | 18;

export interface Settings {
  theme: Theme;
  fontSize: FontSize;
}

export const SETTINGS_KEY = 'quillmere.settings.v1';
export const SORT_MODE_KEY = 'quillmere.sort-mode.v1';

export const DEFAULT_SETTINGS: Settings = { theme: 'light', fontSize: 16 };

export const THEME_CHOICES: readonly { label: string; value: Theme }[] = [
  { label: '浅色', value: 'light' },
  { label: '深色', value: 'dark' },
];

export const FONT_SIZE_CHOICES: readonly { label: string; value: FontSize }[] = [
  { label: '小', value: 14 },
  { label: '中', value: 16 },
  { label: '大', value: 18 },
];

/** Any parsed value as a settings record: unknown or out-of-range fields take their defaults. */
export function normalizeSettings(value: unknown): Settings {
  if (typeof value !== 'object' || value === null) return { ...DEFAULT_SETTINGS };
  const record = value as Record<string, unknown>;
  const size = record.fontSize;
  return {
    theme: record.theme === 'dark' ? 'dark' : 'light',
    fontSize: size === 14 || size === 16 || size === 18 ? size : DEFAULT_SETTINGS.fontSize,
  };
}

/** Reads the stored settings; missing, empty, unreadable or invalid text gives the defaults. */
export function loadSettings(storage: Pick<Storage, 'getItem'> | undefined = safeLocalStorage()): Settings {
  try {
    const text = storage?.getItem(SETTINGS_KEY);
    if (!text) return { ...DEFAULT_SETTINGS };
    return normalizeSettings(JSON.parse(text));
  } catch {
    return { ...DEFAULT_SETTINGS };
  }
}

/** The stored text of a settings record: exactly `theme`, then `fontSize`. */
export function serializeSettings(settings: Settings): string {
  return JSON.stringify({ theme: settings.theme, fontSize: settings.fontSize });
}

/** "created" only when stored exactly so; "updated" in every other case. */
export function loadSortMode(storage: Pick<Storage, 'getItem'> | undefined = safeLocalStorage()): SortMode {
  try {
    return storage?.getItem(SORT_MODE_KEY) === 'created' ? 'created' : 'updated';
  } catch {
    return 'updated';
  }
}

/** The page's local storage, or nothing when the page may not use it. */
export function safeLocalStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}
