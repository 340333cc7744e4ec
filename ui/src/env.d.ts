/** The project's website, a build setting (QUILLMERE_WEBSITE). */
declare const __QUILLMERE_WEBSITE__: string;

/** Constants the program sets on every page before its scripts run. */
interface Window {
  readonly quillmereProgram?: { readonly shortcutHint?: string };
}
