// The settings panel's sync section: the status as the program reports it,
// and the user's actions on it (choose or change the folder, rename this
// machine, sync now, stop). Each action answers with the new status; a failure
// keeps the last known status and shows the program's message.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, type SyncStatus } from '../../native/commands';
import { listen, openFolderDialog } from '../../native/shell';
import { expectSyncStatus, NAME_EMPTY, STATUS_FAILED, STOPPED_NOTE, SYNC_DIALOG_TITLE, SYNC_FAILED } from './syncText';

export interface SyncSettings {
  status: SyncStatus | null;
  busy: boolean;
  /** The last action's failure, or null. */
  error: string | null;
  /** A passing remark after an action (sync stopped), or null. */
  note: string | null;
  chooseFolder(deviceName: string): void;
  rename(deviceName: string): void;
  syncNow(): void;
  stop(): void;
}

/** The message for a failed action: the program's own words after the action's. */
function failure(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error) return `${fallback}${error}`;
  return error instanceof Error && error.message ? error.message : fallback;
}

export function useSyncSettings(): SyncSettings {
  const [status, setStatus] = useState<SyncStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const running = useRef(false);
  const mounted = useRef(true);

  const refresh = useCallback(() => {
    invoke('get_sync_status')
      .then((answer) => {
        if (mounted.current) setStatus(expectSyncStatus(answer, 'get_sync_status'));
      })
      .catch((reason: unknown) => {
        console.error(STATUS_FAILED, reason);
        if (mounted.current) setError(failure(reason, STATUS_FAILED));
      });
  }, []);

  useEffect(() => {
    mounted.current = true;
    refresh();
    // An import while the panel is open moves the last exchange and the error.
    let unlisten: (() => void) | null = null;
    let cancelled = false;
    listen('notes-synced', refresh)
      .then((stop) => (cancelled ? stop() : (unlisten = stop)))
      .catch((reason: unknown) => console.error('listening for notes-synced failed', reason));
    return () => {
      mounted.current = false;
      cancelled = true;
      unlisten?.();
    };
  }, [refresh]);

  /** Runs one action at a time; `work` resolves with the new status, or null for none. */
  const run = useCallback((work: () => Promise<SyncStatus | null>, done: string | null = null) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    setNote(null);
    work()
      .then((next) => {
        if (!mounted.current) return;
        if (next) {
          setStatus(next);
          setNote(done);
        }
      })
      .catch((reason: unknown) => {
        console.error(SYNC_FAILED, reason);
        if (mounted.current) setError(failure(reason, SYNC_FAILED));
      })
      .finally(() => {
        running.current = false;
        if (mounted.current) setBusy(false);
      });
  }, []);

  const chooseFolder = useCallback(
    (deviceName: string) =>
      run(async () => {
        const name = deviceName.trim();
        if (!name) throw new Error(NAME_EMPTY);
        const folder = await openFolderDialog({ title: SYNC_DIALOG_TITLE, defaultPath: status?.folder ?? undefined });
        if (folder === null) return null;
        return expectSyncStatus(await invoke('set_sync_folder', { path: folder, deviceName: name }), 'set_sync_folder');
      }),
    [run, status?.folder],
  );

  const rename = useCallback(
    (deviceName: string) => {
      const name = deviceName.trim();
      if (!status?.enabled || name === status.deviceName) return;
      run(async () => {
        if (!name) throw new Error(NAME_EMPTY);
        return expectSyncStatus(
          await invoke('set_sync_folder', { path: status.folder, deviceName: name }),
          'set_sync_folder',
        );
      });
    },
    [run, status],
  );

  const syncNow = useCallback(
    () =>
      run(async () => {
        const report = await invoke('sync_now');
        if (report && Array.isArray(report.errors) && report.errors.length > 0) {
          throw report.errors.join('；');
        }
        return expectSyncStatus(await invoke('get_sync_status'), 'get_sync_status');
      }),
    [run],
  );

  const stop = useCallback(
    () =>
      run(
        async () => expectSyncStatus(await invoke('set_sync_folder', { path: null }), 'set_sync_folder'),
        STOPPED_NOTE,
      ),
    [run],
  );

  return { status, busy, error, note, chooseFolder, rename, syncNow, stop };
}
