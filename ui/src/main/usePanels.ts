// The two pop-over panels of the title bar (settings, information): which one
// is open, where it stands, and the panel error line they share.
//
// For the keyboard a panel follows its button: opening it moves focus to its
// first control, Tab from its last control goes on to the control after the
// button, Shift+Tab from its first goes back to the button, and closing it
// gives focus back to what had it when the panel opened.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { focusNextAfter, tabbables } from './focusOrder';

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
  const openRef = useRef<PanelKind | null>(null);
  openRef.current = open;
  // What had focus when a panel opened: focus goes back there when it closes.
  const opener = useRef<HTMLElement | null>(null);

  const panelOf = (kind: PanelKind) => (kind === 'settings' ? settingsPanelRef : infoPanelRef).current;
  const buttonOf = (kind: PanelKind) =>
    (kind === 'settings' ? settingsAnchorRef : infoAnchorRef).current?.querySelector('button') ?? null;

  /** Sets the open panel, remembering the opener when one opens from outside the panels. */
  const setOpenPanel = useCallback((next: (current: PanelKind | null) => PanelKind | null) => {
    const current = openRef.current;
    const wanted = next(current);
    if (wanted !== null && wanted !== current) {
      const active = document.activeElement;
      const inPanel = [settingsPanelRef, infoPanelRef].some((ref) => ref.current?.contains(active));
      opener.current =
        active instanceof HTMLElement && active !== document.body && !inPanel
          ? active
          : ((wanted === 'settings' ? settingsAnchorRef : infoAnchorRef).current?.querySelector('button') ?? null);
    }
    setOpen(wanted);
  }, []);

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
      if (event.key === 'Escape') {
        setOpen(null);
        return;
      }
      if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
      const panel = panelOf(open);
      const button = buttonOf(open);
      if (!panel || !button) return;
      const stops = tabbables(panel);
      const active = document.activeElement;
      let target: (() => boolean) | null = null;
      if (!event.shiftKey && active === button && stops[0]) target = () => (stops[0]!.focus(), true);
      else if (!event.shiftKey && active === stops[stops.length - 1])
        target = () =>
          focusNextAfter(
            button,
            [settingsPanelRef.current, infoPanelRef.current].filter((box) => box !== null),
          );
      else if (event.shiftKey && active === stops[0]) target = () => (button.focus(), true);
      if (target && target()) event.preventDefault();
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  // A panel drawn for the first time takes focus; one that closes gives it
  // back when focus went with it (it was inside the panel, which is gone).
  const drawn = placed !== null && placed.kind === open;
  useEffect(() => {
    if (!open || !drawn) return;
    const panel = panelOf(open);
    if (panel && !panel.contains(document.activeElement)) tabbables(panel)[0]?.focus();
  }, [open, drawn]);
  const previous = useRef<PanelKind | null>(null);
  useEffect(() => {
    const was = previous.current;
    previous.current = open;
    if (was === null || open !== null) return;
    const active = document.activeElement;
    if ((!active || active === document.body) && opener.current?.isConnected) opener.current.focus();
  }, [open]);

  const toggleSettings = useCallback(() => {
    setError(null);
    setOpenPanel((current) => (current === 'settings' ? null : 'settings'));
  }, [setOpenPanel]);
  const toggleInfo = useCallback(() => setOpenPanel((current) => (current === 'info' ? null : 'info')), [setOpenPanel]);
  const showSettings = useCallback(() => setOpenPanel(() => 'settings'), [setOpenPanel]);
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
