/** The text shown for a failure: an error object's own message, else the operation's fixed text. */
export function failureMessage(error: unknown, fixedText: string): string {
  return error instanceof Error && error.message ? error.message : fixedText;
}
