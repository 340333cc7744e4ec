// How failures become the one line of text the user sees.

/**
 * The text to show for a failure: an error raised inside the page shows its own
 * message; a rejected command (a bare message string) shows the action's text.
 */
export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

/** A message about note references: it names both "引用" and "笔记". */
export function isReferenceError(message: string | null): boolean {
  return message !== null && message.includes('引用') && message.includes('笔记');
}
