import { describe, expect, it } from 'vitest';
import { placeNotePreview, type PlacementInput } from './placement';

const workArea = (x: number, y: number, width: number, height: number) => ({
  position: { x, y },
  size: { width, height },
});

function input(
  main: { x: number; y: number; width: number; height: number },
  monitor: PlacementInput['monitor'] = { scaleFactor: 1, workArea: workArea(0, 0, 1920, 1080) },
  extra: Partial<PlacementInput> = {},
): PlacementInput {
  return {
    mainPosition: { x: main.x, y: main.y },
    mainSize: { width: main.width, height: main.height },
    monitor,
    screenAvailable: { width: 1920, height: 1080 },
    ...extra,
  };
}

describe('placeNotePreview', () => {
  it.each([
    { mainHeight: 500, height: 420 }, // 404, raised to the floor
    { mainHeight: 900, height: 660 }, // 804, cut to the ceiling
    { mainHeight: 600, height: 504 },
    { mainHeight: 600.6, height: 505 }, // rounded to the nearest
  ])('a main window $mainHeight high gives a preview $height high', ({ mainHeight, height }) => {
    const place = placeNotePreview(input({ x: 100, y: 100, width: 540, height: mainHeight }));
    expect(place).toEqual({ x: 648, y: 168, width: 356, height });
  });

  it('divides physical pixels by the monitor scale factor', () => {
    const place = placeNotePreview(
      input({ x: 200, y: 100, width: 1080, height: 1600 }, { scaleFactor: 2, workArea: workArea(0, 50, 3024, 1830) }),
    );
    // 1600 physical is 800 logical: 704, cut to 660. Right of a 540-wide window at 100.
    expect(place).toEqual({ x: 648, y: 118, width: 356, height: 660 });
  });

  it.each([
    {
      name: 'right, when the preview fits before the work area edge',
      main: { x: 100, y: 100, width: 540 },
      work: workArea(0, 0, 1920, 1080),
      x: 648,
    },
    {
      name: 'right, when it ends exactly on the work area edge',
      main: { x: 100, y: 100, width: 540 },
      work: workArea(0, 0, 1004, 1080),
      x: 648,
    },
    {
      name: 'left, 8 from the main window, when the right has no room',
      main: { x: 1000, y: 100, width: 540 },
      work: workArea(0, 0, 1440, 1080),
      x: 636,
    },
    {
      name: 'left, even when it only touches the work area edge',
      main: { x: 364, y: 100, width: 540 },
      work: workArea(0, 0, 1000, 1080),
      x: 0,
    },
    {
      name: 'over the main window, 8 inside the right edge, with room on neither side',
      main: { x: 200, y: 100, width: 540 },
      work: workArea(0, 0, 1000, 1080),
      x: 636,
    },
    {
      name: 'left on a second monitor, measured from its own edges',
      main: { x: 2400, y: 100, width: 1000 },
      work: workArea(1920, 0, 1440, 900),
      x: 2036,
    },
    {
      name: 'over the main window on a second monitor with room on neither side',
      main: { x: 2000, y: 100, width: 1200 },
      work: workArea(1920, 0, 1440, 900),
      x: 2996,
    },
  ])('stands $name', ({ main, work, x }) => {
    const place = placeNotePreview(input({ ...main, height: 600 }, { scaleFactor: 1, workArea: work }));
    expect(place.x).toBe(x);
  });

  it.each([
    { name: '68 below the main window top', mainY: 100, workY: 0, y: 168 },
    { name: 'at least 8 below the work area top', mainY: -200, workY: 30, y: 38 },
    { name: 'with its bottom at least 8 above the work area bottom', mainY: 900, workY: 0, y: 568 },
  ])('keeps its top $name', ({ mainY, workY, y }) => {
    const place = placeNotePreview(
      input(
        { x: 100, y: mainY, width: 540, height: 600 },
        { scaleFactor: 1, workArea: workArea(0, workY, 1920, 1080 - workY) },
      ),
    );
    expect(place.y).toBe(y);
  });

  it('uses the upper bound when the work area is too short for the preview', () => {
    const place = placeNotePreview(
      input({ x: 100, y: 100, width: 540, height: 900 }, { scaleFactor: 1, workArea: workArea(0, 0, 1920, 500) }),
    );
    expect(place.y).toBe(500 - 660 - 8);
  });

  it('falls back to the device pixel ratio and the screen without a monitor', () => {
    const place = placeNotePreview(
      input({ x: 2000, y: 200, width: 1080, height: 1400 }, null, {
        devicePixelRatio: 2,
        screenAvailable: { width: 1440, height: 900 },
      }),
    );
    // Logical main window: 1000, 100, 540 wide, 700 high; no room right, room left.
    expect(place).toEqual({ x: 636, y: 168, width: 356, height: 604 });
  });

  it.each([
    { monitorScale: 0, devicePixelRatio: undefined },
    { monitorScale: Number.NaN, devicePixelRatio: 0 },
  ])('counts a scale of 1 when neither the monitor ($monitorScale) nor the page ($devicePixelRatio) gives one', (c) => {
    const place = placeNotePreview(
      input(
        { x: 100, y: 100, width: 540, height: 600 },
        { scaleFactor: c.monitorScale, workArea: workArea(0, 0, 1920, 1080) },
        {
          devicePixelRatio: c.devicePixelRatio,
        },
      ),
    );
    expect(place).toEqual({ x: 648, y: 168, width: 356, height: 504 });
  });

  it('leaves x and y unrounded', () => {
    const place = placeNotePreview(
      input({ x: 100, y: 100, width: 811, height: 900 }, { scaleFactor: 1.5, workArea: workArea(0, 0, 2880, 1620) }),
    );
    expect(place.x).toBeCloseTo(911 / 1.5 + 8, 10);
    expect(place.y).toBeCloseTo(100 / 1.5 + 68, 10);
    expect(Number.isInteger(place.x)).toBe(false);
    expect(Number.isInteger(place.y)).toBe(false);
  });
});
