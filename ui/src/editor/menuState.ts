// What an open context menu is about; shared by the menu, its actions and the
// handlers that open it.
import type { LinkKind } from '../content/content';
import type { DocRange } from './editorCommands';

/** An open context menu: where it was asked for and what it concerns. */
export interface EditorMenuState {
  x: number;
  y: number;
  kind: 'blank' | 'text' | 'image';
  range: DocRange;
  hasSelection: boolean;
  href: string | null;
  linkKind: LinkKind | string | null;
  imagePos: number | null;
  imageFilename: string | null;
  imageLabel: string | null;
  imageSrc: string | null;
}
