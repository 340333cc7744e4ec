// Where a new preview window goes: beside the main window, in logical pixels.
// The native side keeps it there afterwards with its own rule in physical pixels;
// the two differ only at one border (a left place that merely touches the work
// area's edge is accepted here), and each keeps its own.
import type { Monitor, PhysicalPosition, PhysicalSize } from '../native/shell';

/** Width of a new preview window, in logical pixels. */
export const PREVIEW_WIDTH = 356;
/** Gap between the windows and margin from the work area's edges. */
const GAP = 8;
/** Drop of the preview's top below the main window's top. */
const DROP = 68;
/** How much shorter than the main window the preview starts. */
const HEIGHT_LESS = 96;
const MIN_HEIGHT = 420;
const MAX_HEIGHT = 660;

/** What the placement needs to know, as the shell and the page report it. */
export interface PlacementInput {
  /** The main window's outer position, physical pixels. */
  mainPosition: PhysicalPosition;
  /** The main window's outer size, physical pixels. */
  mainSize: PhysicalSize;
  /** The monitor the main window is on, or null when the shell names none. */
  monitor: Pick<Monitor, 'scaleFactor' | 'workArea'> | null;
  /** The page's device pixel ratio, used when there is no monitor. */
  devicePixelRatio?: number;
  /** The screen's available size, the work area when there is no monitor. */
  screenAvailable: { width: number; height: number };
}

/** A new preview window's place and size, logical pixels; x and y are not rounded. */
export interface PreviewPlacement {
  x: number;
  y: number;
  width: number;
  height: number;
}

function usable(n: number | undefined): n is number {
  return typeof n === 'number' && Number.isFinite(n) && n > 0;
}

function clamp(value: number, low: number, high: number): number {
  // Raised to the lower bound first, then lowered to the upper one: when the
  // range is empty the upper bound wins.
  return Math.min(Math.max(value, low), high);
}

/** Places a new preview window beside the main window. */
export function placeNotePreview(input: PlacementInput): PreviewPlacement {
  const { mainPosition, mainSize, monitor } = input;
  const s = usable(monitor?.scaleFactor)
    ? monitor.scaleFactor
    : usable(input.devicePixelRatio)
      ? input.devicePixelRatio
      : 1;

  const height = clamp(Math.round(mainSize.height / s - HEIGHT_LESS), MIN_HEIGHT, MAX_HEIGHT);
  const mainLeft = mainPosition.x / s;
  const mainTop = mainPosition.y / s;
  const mainWidth = mainSize.width / s;

  const workLeft = monitor ? monitor.workArea.position.x / s : 0;
  const workTop = monitor ? monitor.workArea.position.y / s : 0;
  const workRight = monitor ? workLeft + monitor.workArea.size.width / s : input.screenAvailable.width;
  const workBottom = monitor ? workTop + monitor.workArea.size.height / s : input.screenAvailable.height;

  const toRight = mainLeft + mainWidth + GAP;
  const toLeft = mainLeft - PREVIEW_WIDTH - GAP;
  let x: number;
  if (toRight + PREVIEW_WIDTH <= workRight) x = toRight;
  else if (toLeft >= workLeft) x = toLeft;
  else x = clamp(toRight, workLeft + GAP, workRight - PREVIEW_WIDTH - GAP);

  const y = clamp(mainTop + DROP, workTop + GAP, workBottom - height - GAP);
  return { x, y, width: PREVIEW_WIDTH, height };
}
