// The page's Tab order, for the places that move focus themselves: the
// pop-over panels, which sit at the end of the page but belong, for the
// keyboard, right after the button that opens them.

const CANDIDATES = 'a[href], button, input, select, textarea, [tabindex], [contenteditable="true"]';

/** Elements under `root` that the Tab key stops at, in document order. */
export function tabbables(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !(element as HTMLButtonElement).disabled &&
      element.getClientRects().length > 0 &&
      !element.closest('[inert]'),
  );
}

/**
 * Focuses the Tab stop that follows `element` in the page, leaving out
 * everything inside `skip`; answers false when there is none.
 */
export function focusNextAfter(element: Element, skip: readonly Element[]): boolean {
  const order = tabbables(element.ownerDocument).filter(
    (candidate) => candidate === element || !skip.some((box) => box.contains(candidate)),
  );
  const next = order[order.indexOf(element as HTMLElement) + 1];
  if (!next) return false;
  next.focus();
  return true;
}
