// The two pop-over panels of the title bar (settings, information): which one
// is open, where it stands, and the panel error line they share.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

export type PanelKind = 'settings' | 'info';

export const PANEL_WIDTH: Record<PanelKind, number> = { settings: 292, info: 340 };

/** Edges of a box, as getBoundingClientRect gives them. */
export interface Box {
  top: number;
  left: number;
  right: number;
  bottom: number;
  width: number;
}

export interface PanelPosition {
  top: number;
  left: number;
}

/**
 * Where a panel of `width` stands inside the shell: 10 px under its anchor,
 * right edges lined up, kept 12 px inside the shell's left edge and, room
 * allowing, 12 px inside its right edge.
 */
export function placePanel(shell: Box, anchor: Box, width: number): PanelPosition {
  const top = anchor.bottom - shell.top + 10;
  const wanted = anchor.right - shell.left - width;
  const left = Math.min(Math.max(wanted, 12), Math.max(12, shell.width - width - 12));
  return { top: Math.round(top), left: Math.round(left) };
}

export interface Panels {
  open: PanelKind | null;
  /** Set only once the open panel's place is known; the panel is drawn from then on. */
  position: PanelPosition | null;
  error: string | null;
  setError(message: string | null): void;
  toggleSettings(): void;
  toggleInfo(): void;
  /** Opens the settings panel without clearing its error line. */
  showSettings(): void;
  close(): void;
  shellRef: React.RefObject<HTMLDivElement | null>;
  settingsAnchorRef: React.RefObject<HTMLDivElement | null>;
  infoAnchorRef: React.RefObject<HTMLDivElement | null>;
  settingsPanelRef: React.RefObject<HTMLDivElement | null>;
  infoPanelRef: React.RefObject<HTMLDivElement | null>;
}

export function usePanels(): Panels {
  const [open, setOpen] = useState<PanelKind | null>(null);
  const [placed, setPlaced] = useState<{ kind: PanelKind; position: PanelPosition } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shellRef = useRef<HTMLDivElement>(null);
  const settingsAnchorRef = useRef<HTMLDivElement>(null);
  const infoAnchorRef = useRef<HTMLDivElement>(null);
  const settingsPanelRef = useRef<HTMLDivElement>(null);
  const infoPanelRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!open) {
      setPlaced(null);
      return;
    }
    const place = () => {
      const shell = shellRef.current;
      const anchor = (open === 'settings' ? settingsAnchorRef : infoAnchorRef).current;
      if (!shell || !anchor) return;
      const position = placePanel(shell.getBoundingClientRect(), anchor.getBoundingClientRect(), PANEL_WIDTH[open]);
      setPlaced({ kind: open, position });
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node &&
      [settingsAnchorRef, infoAnchorRef, settingsPanelRef, infoPanelRef].some((ref) => ref.current?.contains(target));
    const onPress = (event: MouseEvent) => {
      if (!inside(event.target)) setOpen(null);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(null);
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const toggleSettings = useCallback(() => {
    setError(null);
    setOpen((current) => (current === 'settings' ? null : 'settings'));
  }, []);
  const toggleInfo = useCallback(() => setOpen((current) => (current === 'info' ? null : 'info')), []);
  const showSettings = useCallback(() => setOpen('settings'), []);
  const close = useCallback(() => setOpen(null), []);

  return {
    open,
    position: placed && placed.kind === open ? placed.position : null,
    error,
    setError,
    toggleSettings,
    toggleInfo,
    showSettings,
    close,
    shellRef,
    settingsAnchorRef,
    infoAnchorRef,
    settingsPanelRef,
    infoPanelRef,
  };
}
