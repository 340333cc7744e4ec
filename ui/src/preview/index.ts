// The note preview as the pages use it: the payload, its storage keys and the opener.
export * from './payload';
export { placeNotePreview, PREVIEW_WIDTH, type PlacementInput, type PreviewPlacement } from './placement';
export {
  closeNotePreview,
  dismissNotePreview,
  notePreviewWindowOptions,
  onNotePreviewCloseRequest,
  openNotePreview,
  requestNotePreviewClose,
  type NotePreviewWindowOptions,
} from './opener';
