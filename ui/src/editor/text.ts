// Small text rules shared by typing, pasting and copying.

/** Every carriage return with a line feed, and every carriage return alone, becomes one line feed. */
export function toLineFeeds(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

/** Line endings made line feeds, then line feeds at the start and the end removed; spaces stay. */
export function trimLineFeeds(text: string): string {
  return toLineFeeds(text).replace(/^\n+|\n+$/g, '');
}
