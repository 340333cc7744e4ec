// "正在建立索引… 42%": while the program builds its search tables at a first
// start, it reports how far it got. A build that ends within half a second is
// never shown; a longer one takes the list's place until it reports 100.
import { useEffect, useState } from 'react';
import { listen } from '../native/shell';

export const INDEX_PROGRESS_EVENT = 'search-index-progress';
/** How long a build runs before its progress shows. */
export const INDEX_PROGRESS_DELAY_MS = 500;

export function indexProgressText(percent: number): string {
  return `正在建立索引… ${percent}%`;
}

/** The percent an event carries, or null when it carries none that can be shown. */
export function readIndexProgress(payload: unknown): number | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const percent = (payload as { percent?: unknown }).percent;
  if (typeof percent !== 'number' || !Number.isFinite(percent)) return null;
  return Math.min(100, Math.max(0, Math.round(percent)));
}

/** The percent to show in the list's place, or null while nothing is to be shown. */
export function useIndexProgress(): number | null {
  const [shown, setShown] = useState<number | null>(null);

  useEffect(() => {
    let latest = 0;
    let visible = false;
    let timer: number | undefined;
    let unlisten: (() => void) | null = null;
    let cancelled = false;

    const onProgress = (payload: unknown) => {
      const percent = readIndexProgress(payload);
      if (percent === null) {
        console.error(`${INDEX_PROGRESS_EVENT} carried something the page cannot read`, payload);
        return;
      }
      if (percent >= 100) {
        window.clearTimeout(timer);
        timer = undefined;
        visible = false;
        setShown(null);
        return;
      }
      latest = percent;
      if (visible) setShown(percent);
      else if (timer === undefined) {
        timer = window.setTimeout(() => {
          visible = true;
          setShown(latest);
        }, INDEX_PROGRESS_DELAY_MS);
      }
    };

    listen(INDEX_PROGRESS_EVENT, onProgress)
      .then((stop) => (cancelled ? stop() : (unlisten = stop)))
      .catch((error: unknown) => console.error(`listening for ${INDEX_PROGRESS_EVENT} failed`, error));
    return () => {
      cancelled = true;
      window.clearTimeout(timer);
      unlisten?.();
    };
  }, []);

  return shown;
}
