// The one error banner of the page: a single message, replaced by each new one.
import { useCallback, useMemo, useState } from 'react';
import { failureText, isReferenceError } from './errors';

export interface ErrorBanner {
  message: string | null;
  /** Shows a failure: its own message when it is an error object, else `fallback`. */
  showFailure(error: unknown, fallback: string): void;
  /** Shows a message as it is (the editor's own failures, reference messages). */
  showMessage(message: string): void;
  clear(): void;
  /** Clears the banner only when it shows a message that `shows` picks out. */
  clearIf(shows: (message: string) => boolean): void;
  /** Clears the banner only when it shows a message about note references. */
  clearReferenceError(): void;
}

export function useErrorBanner(): ErrorBanner {
  const [message, setMessage] = useState<string | null>(null);

  const showFailure = useCallback((error: unknown, fallback: string) => {
    console.error(fallback, error);
    setMessage(failureText(error, fallback));
  }, []);
  const showMessage = useCallback((text: string) => setMessage(text), []);
  const clear = useCallback(() => setMessage(null), []);
  const clearIf = useCallback(
    (shows: (message: string) => boolean) =>
      setMessage((current) => (current !== null && shows(current) ? null : current)),
    [],
  );
  const clearReferenceError = useCallback(
    () => setMessage((current) => (isReferenceError(current) ? null : current)),
    [],
  );

  return useMemo(
    () => ({ message, showFailure, showMessage, clear, clearIf, clearReferenceError }),
    [message, showFailure, showMessage, clear, clearIf, clearReferenceError],
  );
}
