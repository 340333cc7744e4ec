// The window's own title bar: brand, drag regions, shortcut hint, the two panel
// buttons and the window buttons.
import { memo, type MouseEvent, type RefObject } from 'react';
import { GearIcon, InfoIcon } from './icons';
import type { PanelKind } from '../usePanels';
import './TitleBar.css';

/** The attribute that marks a window drag region; the style sheet and the press handler both read it. */
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';

export interface TitleBarProps {
  openPanel: PanelKind | null;
  /** The shortcut hint: how the window comes back from anywhere (see reachabilityWords). */
  hint: string;
  settingsAnchorRef: RefObject<HTMLDivElement | null>;
  infoAnchorRef: RefObject<HTMLDivElement | null>;
  onToggleSettings(): void;
  onToggleInfo(): void;
  onRestoreDefaultWindow(): void;
  onStartDragging(): void;
  onToggleMaximize(): void;
  onMinimize(): void;
  onHide(): void;
}

/**
 * The global shortcut as the program names it: the native side writes the hint
 * from the same definition it grabs (window.quillmereProgram.shortcutHint).
 * Outside the program (a plain browser) the platform's usual name stands in.
 */
export function hotkeyText(platform: string): string {
  const hint = window.quillmereProgram?.shortcutHint;
  if (typeof hint === 'string' && hint !== '') return hint;
  return /mac/i.test(platform) ? 'Command + Option + G' : 'Ctrl + Alt + G';
}

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };

export const TitleBar = memo(function TitleBar(props: TitleBarProps) {
  // The page drives both the move and the maximise toggle: a first press on a
  // drag region starts moving the window, and the second press of a double
  // click anywhere but on a control toggles maximisation, once. Acting on the
  // press rather than on "dblclick" keeps working while the window manager
  // holds the pointer for a move started by the first press.
  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    const target = event.target as Element;
    if (target.closest('button, input, a, label')) return;
    if (event.detail === 2) {
      event.preventDefault();
      props.onToggleMaximize();
    } else if (event.detail === 1 && target.closest(`[${DRAG_REGION_ATTRIBUTE}]`)) {
      props.onStartDragging();
    }
  };

  return (
    <header className="titlebar" onMouseDown={onMouseDown}>
      <div className="brand-cluster" {...dragRegion}>
        <button
          type="button"
          className="brand-mark brand-mark-button"
          aria-label="恢复默认窗口"
          title="恢复默认窗口"
          onClick={props.onRestoreDefaultWindow}
        >
          Q
        </button>
        <div className="brand-copy">
          <h1 className="brand-name">Quillmere</h1>
          <span className="brand-subtitle">轻量级本地桌面笔记</span>
        </div>
      </div>
      <div className="titlebar-drag-spacer" {...dragRegion} />
      <div className="titlebar-actions">
        <span className="hotkey-hint">{props.hint}</span>
        <div className="settings-anchor" ref={props.settingsAnchorRef}>
          <button
            type="button"
            className={`window-button gear-button${props.openPanel === 'settings' ? ' active' : ''}`}
            aria-label="设置"
            aria-expanded={props.openPanel === 'settings'}
            onClick={props.onToggleSettings}
          >
            <GearIcon />
          </button>
        </div>
        <div className="settings-anchor info-anchor" ref={props.infoAnchorRef}>
          <button
            type="button"
            className={`window-button info-button${props.openPanel === 'info' ? ' active' : ''}`}
            aria-label="信息"
            aria-expanded={props.openPanel === 'info'}
            onClick={props.onToggleInfo}
          >
            <InfoIcon />
          </button>
        </div>
        <button type="button" className="window-button minimize-button" aria-label="最小化" onClick={props.onMinimize}>
          <span className="window-button-text">—</span>
        </button>
        <button
          type="button"
          className="window-button maximize-button"
          aria-label="最大化"
          onClick={props.onToggleMaximize}
        >
          <span className="window-button-text">□</span>
        </button>
        <button type="button" className="window-button close" aria-label="隐藏" onClick={props.onHide}>
          <span className="window-button-text">×</span>
        </button>
      </div>
    </header>
  );
});
