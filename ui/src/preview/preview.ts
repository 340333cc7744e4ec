// Entry of "preview-note.html", the note preview window's page.
import { startPreviewPage } from './previewPage';

startPreviewPage();
