// The editor's context menu, item by item: each action says when it shows, what
// its button reads and what it does. The menu shows, top to bottom, the
// actions of MENU_ACTIONS whose predicate holds for the place clicked.
import type { Editor } from '@tiptap/core';
import { copyTextOf, readClipboard } from './clipboard';
import type { EditorMenuState } from './menuState';
import type { EditorActions } from './editorActions';
import { insertPlainText, unlinkRange, type DocRange } from './editorCommands';

/** What an action works on: the editor, the menu as it was opened, the editor's actions. */
export interface MenuActionContext {
  editor: Editor;
  menu: EditorMenuState;
  actions: EditorActions;
}

/** One item of the context menu. */
export interface MenuAction {
  /** Names the button; unique in the menu. */
  name: string;
  label(menu: EditorMenuState): string;
  /** Whether the item shows for this menu. */
  predicate(menu: EditorMenuState): boolean;
  perform(context: MenuActionContext): Promise<void> | void;
}

const onText = (menu: EditorMenuState) => menu.kind === 'text';
const onLink = (menu: EditorMenuState) => menu.kind === 'text' && !!menu.href;
const onPicture = (menu: EditorMenuState) => menu.kind === 'image';

const copy: MenuAction = {
  name: 'copy',
  label: () => '复制',
  predicate: (menu) => onPicture(menu) || (onText(menu) && menu.hasSelection),
  perform: async ({ editor, menu, actions }) => {
    if (menu.kind === 'image') {
      await actions.copyPictureOut({ filename: menu.imageFilename, src: menu.imageSrc }, '复制失败。');
    } else if (menu.hasSelection) {
      try {
        const text = copyTextOf(editor.state.doc, menu.range);
        if (text) await navigator.clipboard.writeText(text);
      } catch (error) {
        actions.report(error, '复制失败。');
      }
    }
    actions.closeMenu();
  },
};

const paste: MenuAction = {
  name: 'paste',
  label: () => '粘贴',
  predicate: () => true,
  perform: async ({ editor, menu, actions }) => {
    actions.clearError();
    let range: DocRange | null = null;
    if (menu.kind === 'image' && menu.imagePos !== null) {
      const node = editor.state.doc.nodeAt(menu.imagePos);
      range = { from: menu.imagePos, to: menu.imagePos + (node ? node.nodeSize : 1) };
    } else if (menu.hasSelection || menu.kind === 'blank') {
      range = menu.range;
    }
    try {
      const { imageFile, text } = await readClipboard();
      if (imageFile) {
        actions.closeMenu();
        await actions.insertPictureFile(editor, imageFile, range);
      } else if (/\S/.test(text)) {
        insertPlainText(editor, text, range ?? actions.lastSelection.current);
        actions.closeMenu();
      } else {
        actions.report(null, '剪贴板里没有可粘贴的文本或图片。');
      }
    } catch (error) {
      actions.report(error, '读取剪贴板失败。');
    }
  },
};

const webLink: MenuAction = {
  name: 'web-link',
  label: (menu) => (menu.hasSelection ? '设为网页链接' : '插入网页链接'),
  predicate: onText,
  perform: ({ editor, menu, actions }) => actions.makeLink(editor, 'web', menu),
};

const fileLink: MenuAction = {
  name: 'file-link',
  label: (menu) => (menu.hasSelection ? '设为文件链接' : '插入文件链接'),
  predicate: onText,
  perform: ({ editor, menu, actions }) => actions.makeLink(editor, 'file', menu),
};

const openLink: MenuAction = {
  name: 'open-link',
  label: () => '打开当前链接',
  predicate: onLink,
  perform: async ({ menu, actions }) => {
    if (menu.href) await actions.followLink(menu.href, menu.linkKind);
    actions.closeMenu();
  },
};

const unlink: MenuAction = {
  name: 'unlink',
  label: () => '设为文本',
  predicate: onLink,
  perform: ({ editor, menu, actions }) => {
    unlinkRange(editor, menu.range);
    actions.closeMenu();
  },
};

const saveAs: MenuAction = {
  name: 'save-as',
  label: () => '另存为',
  predicate: onPicture,
  perform: ({ menu, actions }) => actions.saveImageAs(menu.imageFilename, menu.imageLabel, actions.closeMenu),
};

/** Every item, in the order the menu shows them. */
export const MENU_ACTIONS: readonly MenuAction[] = [copy, paste, webLink, fileLink, openLink, unlink, saveAs];

/** The items a menu shows, top to bottom. */
export function menuActionsFor(menu: EditorMenuState): MenuAction[] {
  return MENU_ACTIONS.filter((action) => action.predicate(menu));
}
