// The editor's own menu on the right mouse button.
import { useLayoutEffect, useState } from 'react';
import type { LinkKind } from '../content/content';
import type { DocRange } from './editorCommands';
import { placeMenu } from './menuRules';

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

/** What a menu button does. */
export type MenuAction = 'copy' | 'paste' | 'web-link' | 'file-link' | 'open-link' | 'unlink' | 'save-as';

/** The buttons a menu shows, top to bottom. */
export function menuButtons(menu: EditorMenuState): { action: MenuAction; label: string }[] {
  if (menu.kind === 'blank') return [{ action: 'paste', label: '粘贴' }];
  if (menu.kind === 'image') {
    return [
      { action: 'copy', label: '复制' },
      { action: 'paste', label: '粘贴' },
      { action: 'save-as', label: '另存为' },
    ];
  }
  const buttons: { action: MenuAction; label: string }[] = [];
  if (menu.hasSelection) buttons.push({ action: 'copy', label: '复制' });
  buttons.push({ action: 'paste', label: '粘贴' });
  buttons.push({ action: 'web-link', label: menu.hasSelection ? '设为网页链接' : '插入网页链接' });
  buttons.push({ action: 'file-link', label: menu.hasSelection ? '设为文件链接' : '插入文件链接' });
  if (menu.href) {
    buttons.push({ action: 'open-link', label: '打开当前链接' });
    buttons.push({ action: 'unlink', label: '设为文本' });
  }
  return buttons;
}

interface ContextMenuProps {
  menu: EditorMenuState;
  onAction: (action: MenuAction, menu: EditorMenuState) => void;
  menuRef: React.RefObject<HTMLDivElement | null>;
}

export function ContextMenu({ menu, onAction, menuRef }: ContextMenuProps) {
  const [position, setPosition] = useState({ x: menu.x, y: menu.y });

  // Moved once laid out, before it is painted, so it never shows cut off.
  useLayoutEffect(() => {
    const element = menuRef.current;
    if (!element) return;
    const rect = element.getBoundingClientRect();
    setPosition(
      placeMenu(
        { x: menu.x, y: menu.y },
        { width: rect.width, height: rect.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [menu, menuRef]);

  return (
    <div
      ref={menuRef}
      className="editor-context-menu"
      role="menu"
      style={{ left: position.x, top: position.y }}
      onMouseDown={(event) => event.preventDefault()}
      onContextMenu={(event) => event.preventDefault()}
    >
      {menuButtons(menu).map(({ action, label }) => (
        <button key={action} type="button" role="menuitem" onClick={() => onAction(action, menu)}>
          {label}
        </button>
      ))}
    </div>
  );
}
