// Whether the store can save. A store the program had to open read-only (a
// full disk, a read-only data folder) shows its notes but refuses every save;
// the page says why, and asks again with a growing pause (the program then
// tries to open the store for writing) until saving works again.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, type StoreStatus } from '../native/commands';
import { saveRetryDelay } from './useEditing';

/** The notice shown while the store is read-only, with the program's reason. */
export function readOnlyNotice(reason: string | null): string {
  return `笔记以只读方式打开（${reason || '无法写入'}），现在无法保存；恢复后会自动重新保存。`;
}

function expectStoreStatus(value: unknown): StoreStatus {
  const status = value as Partial<StoreStatus> | null;
  if (
    typeof status !== 'object' ||
    status === null ||
    typeof status.readOnly !== 'boolean' ||
    !(status.reason === null || typeof status.reason === 'string')
  ) {
    throw 'store_status answered something that is not a store status';
  }
  return status as StoreStatus;
}

export interface StoreStatusNotice {
  /** The notice to show while saving is off, or null. */
  notice: string | null;
  /** A save went through: the store is writable, whatever the last answer said. */
  markWritable(): void;
}

export function useStoreStatus(): StoreStatusNotice {
  const [notice, setNotice] = useState<string | null>(null);
  const checks = useRef(0);
  const timer = useRef<number | undefined>(undefined);

  const stop = () => {
    window.clearTimeout(timer.current);
    timer.current = undefined;
    checks.current = 0;
  };

  const check = useCallback(async function check(): Promise<void> {
    timer.current = undefined;
    let status: StoreStatus;
    try {
      status = expectStoreStatus(await invoke('store_status'));
    } catch (error) {
      // Nothing to tell the user: saves report their own failures.
      console.error('store_status failed', error);
      return;
    }
    if (!status.readOnly) {
      stop();
      setNotice(null);
      return;
    }
    setNotice(readOnlyNotice(status.reason));
    checks.current += 1;
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => void check(), saveRetryDelay(checks.current));
  }, []);

  useEffect(() => {
    void check();
    return stop;
  }, [check]);

  const markWritable = useCallback(() => {
    stop();
    setNotice(null);
  }, []);

  return { notice, markWritable };
}
