/** The project's website, a build setting (QUILLMERE_WEBSITE). */
declare const __QUILLMERE_WEBSITE__: string;
