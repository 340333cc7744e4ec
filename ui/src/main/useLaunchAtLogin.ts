// Launch at login, as the settings switch shows it: asked once when the page
// starts, changed only by the switch, never asked again.
import { useCallback, useEffect, useRef, useState } from 'react';
import { autostart } from '../native/shell';
import { failureText } from './errors';

export const READ_LAUNCH_AT_LOGIN_FAILED = '读取开机自启动状态失败。';
export const UPDATE_LAUNCH_AT_LOGIN_FAILED = '更新开机自启动失败。';

export interface LaunchAtLogin {
  enabled: boolean;
  reading: boolean;
  updating: boolean;
  /**
   * The failure of the start-up question, kept until the switch is used: the
   * panel error line it also goes to is cleared each time the settings panel
   * opens, and this message must still reach the user there.
   */
  readError: string | null;
  change(enabled: boolean): void;
}

export function useLaunchAtLogin(reportError: (message: string) => void, clearError: () => void): LaunchAtLogin {
  const [enabled, setEnabled] = useState(false);
  const [reading, setReading] = useState(true);
  const [updating, setUpdating] = useState(false);
  const [readError, setReadError] = useState<string | null>(null);
  const question = useRef<Promise<unknown> | null>(null);
  const alive = useRef(true);
  const busy = useRef(false);

  useEffect(() => {
    alive.current = true;
    let current = true;
    // Asked once even when the effect runs twice under strict mode.
    question.current ??= autostart.isEnabled();
    question.current
      .then((answer) => {
        if (!current) return;
        if (typeof answer !== 'boolean') throw `autostart.is_enabled answered ${JSON.stringify(answer)}`;
        setEnabled(answer);
      })
      .catch((error: unknown) => {
        if (!current) return;
        console.error(READ_LAUNCH_AT_LOGIN_FAILED, error);
        const message = failureText(error, READ_LAUNCH_AT_LOGIN_FAILED);
        setReadError(message);
        reportError(message);
      })
      .finally(() => {
        if (current) setReading(false);
      });
    return () => {
      current = false;
      alive.current = false;
    };
  }, [reportError]);

  const change = useCallback(
    (next: boolean) => {
      if (busy.current) return;
      busy.current = true;
      setUpdating(true);
      setReadError(null);
      clearError();
      (next ? autostart.enable() : autostart.disable())
        .then(
          () => {
            if (alive.current) setEnabled(next);
          },
          (error: unknown) => {
            console.error(UPDATE_LAUNCH_AT_LOGIN_FAILED, error);
            if (alive.current) reportError(failureText(error, UPDATE_LAUNCH_AT_LOGIN_FAILED));
          },
        )
        .finally(() => {
          busy.current = false;
          if (alive.current) setUpdating(false);
        });
    },
    [reportError, clearError],
  );

  return { enabled, reading, updating, readError, change };
}
