// The context menu, the lightbox and the prompt live in the document body,
// outside the page's themed shell; they take the theme from where the editor sits.
import type { CSSProperties } from 'react';

// Read by name as well, for engines whose computed style does not list custom properties.
const THEME_PROPERTIES = [
  '--shell-text',
  '--shell-muted',
  '--shell-soft',
  '--accent-soft',
  '--panel-border',
  '--panel-bg',
  '--panel-fill',
  '--popover-shadow',
  '--input-bg',
  '--input-border',
  '--input-shadow',
  '--scroll-thumb',
];

/** How an overlay root looks like the editor's theme: its class and the theme's custom properties. */
export interface OverlayTheme {
  className: string;
  style: CSSProperties;
}

/** The theme in force at an element: dark when it sits in a `theme-dark` container. */
export function overlayThemeOf(anchor: Element | null): OverlayTheme {
  const style: Record<string, string> = {};
  if (!anchor) return { className: 'editor-overlay-root editor-overlay-light', style };
  const computed = getComputedStyle(anchor);
  for (let i = 0; i < computed.length; i += 1) {
    const name = computed.item(i);
    if (name.startsWith('--')) style[name] = computed.getPropertyValue(name).trim();
  }
  for (const name of THEME_PROPERTIES) {
    const value = computed.getPropertyValue(name).trim();
    if (value) style[name] = value;
  }
  const dark = anchor.closest('.theme-dark') !== null;
  return {
    className: `editor-overlay-root ${dark ? 'editor-overlay-dark' : 'editor-overlay-light'}`,
    style: style as CSSProperties,
  };
}
