// Theme, editor font size and sort mode: read once when the page is created,
// written back at start (so stored values come back normalised) and on change.
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { SortMode } from './noteOrder';
import {
  loadSettings,
  loadSortMode,
  safeLocalStorage,
  serializeSettings,
  SETTINGS_KEY,
  SORT_MODE_KEY,
  type FontSize,
  type Settings,
  type Theme,
} from './settings';

export interface SettingsState {
  settings: Settings;
  setTheme(theme: Theme): void;
  setFontSize(fontSize: FontSize): void;
  sortMode: SortMode;
  toggleSortMode(): void;
}

export function useSettings(): SettingsState {
  const [settings, setSettings] = useState(loadSettings);
  const [sortMode, setSortMode] = useState(loadSortMode);

  useEffect(() => {
    // One step: a storage failure also leaves the colour scheme alone.
    try {
      safeLocalStorage()!.setItem(SETTINGS_KEY, serializeSettings(settings));
      document.documentElement.style.colorScheme = settings.theme;
    } catch {
      // Preferences are a convenience; the page works without storing them.
    }
  }, [settings]);

  useEffect(() => {
    try {
      safeLocalStorage()!.setItem(SORT_MODE_KEY, sortMode);
    } catch {
      // As above.
    }
  }, [sortMode]);

  const setTheme = useCallback(
    (theme: Theme) => setSettings((current) => (current.theme === theme ? current : { ...current, theme })),
    [],
  );
  const setFontSize = useCallback(
    (fontSize: FontSize) =>
      setSettings((current) => (current.fontSize === fontSize ? current : { ...current, fontSize })),
    [],
  );
  const toggleSortMode = useCallback(() => setSortMode((mode) => (mode === 'updated' ? 'created' : 'updated')), []);

  return useMemo(
    () => ({ settings, setTheme, setFontSize, sortMode, toggleSortMode }),
    [settings, setTheme, setFontSize, sortMode, toggleSortMode],
  );
}
