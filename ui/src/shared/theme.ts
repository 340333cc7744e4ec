// The page's colour theme, shared by the main window and the preview.
export type Theme = 'light' | 'dark';
