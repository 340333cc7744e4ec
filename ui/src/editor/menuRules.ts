// Pure rules of the editor's context menu: placement and the making of links.

/** Keeps a menu 12 pixels inside the window, given its laid-out size. */
export function placeMenu(
  point: { x: number; y: number },
  menu: { width: number; height: number },
  view: { width: number; height: number },
): { x: number; y: number } {
  const margin = 12;
  return {
    x: Math.min(Math.max(margin, point.x), Math.max(margin, view.width - menu.width - margin)),
    y: Math.min(Math.max(margin, point.y), Math.max(margin, view.height - menu.height - margin)),
  };
}

/** Whether text looks like a web address worth proposing as a link target. */
export function looksLikeWebAddress(text: string): boolean {
  return /^(?:https?:\/\/|mailto:)/i.test(text) || /^[A-Za-z0-9_.-]+\.[A-Za-z]{2,}(?:\/|$)/.test(text);
}

/** A web link target: kept when it names its scheme, else reached over https. */
export function normalizeWebHref(target: string): string {
  if (/^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(target) || /^mailto:/i.test(target)) return target;
  return `https://${target}`;
}

/** The extension a saved picture's file name proposes, lower-cased, or null. */
export function labelExtension(label: string): string | null {
  const match = /\.([\p{L}\p{N}]+)$/u.exec(label);
  return match ? match[1].toLowerCase() : null;
}
