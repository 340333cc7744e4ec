// The editor's own menu on the right mouse button.
import { useLayoutEffect, useState } from 'react';
import type { EditorMenuState } from './menuState';
import { menuActionsFor, type MenuAction } from './menuActions';
import { placeMenu } from './menuRules';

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
      {menuActionsFor(menu).map((action) => (
        <button key={action.name} type="button" role="menuitem" onClick={() => onAction(action, menu)}>
          {action.label(menu)}
        </button>
      ))}
    </div>
  );
}
