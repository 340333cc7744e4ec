// The shell's own operations that the pages use: windows, events, dialogs, the
// opener and launch at login. The program checks each against the calling
// window's permissions; a refused one rejects with the program's message.
import { send, listen } from './bridge';

function op<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return send({ kind: 'shell', name, args }) as Promise<T>;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

/** Options for a new window with a web view; sizes and places in logical pixels. */
export interface WindowOptions {
  url: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  x?: number;
  y?: number;
  resizable?: boolean;
  maximizable?: boolean;
  minimizable?: boolean;
  /** Moves the new window inside its monitor's work area when it would stick out. */
  keepInsideWorkArea?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  shadow?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  focus?: boolean;
  visible?: boolean;
  /** Label of the parent window. */
  parent?: string;
}

/** A window of the program, by label. Without a label: the calling window. */
export class AppWindow {
  constructor(readonly label?: string) {}

  private call<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    return op<T>(name, this.label === undefined ? args : { ...args, label: this.label });
  }

  outerPosition() {
    return this.call<PhysicalPosition>('window.outer_position');
  }
  outerSize() {
    return this.call<PhysicalSize>('window.outer_size');
  }
  innerSize() {
    return this.call<PhysicalSize>('window.inner_size');
  }
  scaleFactor() {
    return this.call<number>('window.scale_factor');
  }
  currentMonitor() {
    return this.call<Monitor | null>('window.current_monitor');
  }
  isVisible() {
    return this.call<boolean>('window.is_visible');
  }
  isMaximized() {
    return this.call<boolean>('window.is_maximized');
  }
  show() {
    return this.call<null>('window.show');
  }
  setTitle(title: string) {
    return this.call<null>('window.set_title', { title });
  }
  setAlwaysOnTop(alwaysOnTop: boolean) {
    return this.call<null>('window.set_always_on_top', { alwaysOnTop });
  }
  destroy() {
    return this.call<null>('window.destroy');
  }
  startDragging() {
    return this.call<null>('window.start_dragging');
  }
  toggleMaximize() {
    return this.call<null>('window.toggle_maximize');
  }
  hide() {
    return this.call<null>('window.hide');
  }
}

/** The window whose page runs this code. */
export function currentWindow(): AppWindow {
  return new AppWindow();
}

/** Labels of all open windows. */
export function listWindows(): Promise<string[]> {
  return op<string[]>('window.list');
}

/**
 * Creates a window with a web view. Resolves once the window exists ("created");
 * rejects with the shell's message when it cannot be made ("error").
 */
export async function createWindow(label: string, options: WindowOptions): Promise<AppWindow> {
  await op<null>('webview.create', { label, ...options });
  return new AppWindow(label);
}

/** Broadcasts an event to every page that listens for it. */
export function emit(event: string, payload?: unknown): Promise<null> {
  return op<null>('event.emit', { event, payload: payload ?? null });
}

export { listen };

export interface ConfirmOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
  cancelLabel?: string;
}

/** A native yes-or-no question; resolves true for yes. */
export function confirm(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  return op<boolean>('dialog.confirm', { message, ...options });
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

/** The native save dialog; resolves with the chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return op<string | null>('dialog.save', { ...options });
}

export interface OpenFolderDialogOptions {
  title?: string;
  /** The folder the dialog starts in. */
  defaultPath?: string;
}

/**
 * The native dialog for choosing one folder; resolves with its path, or null when
 * cancelled. A folder chosen here is one the program may later write into.
 */
export function openFolderDialog(options: OpenFolderDialogOptions = {}): Promise<string | null> {
  return op<string | null>('dialog.open', { ...options, directory: true, multiple: false });
}

/** Opens an http, https, mailto or tel address with the system's handler. */
export function openUrl(url: string): Promise<null> {
  return op<null>('opener.open_url', { url });
}

export const autostart = {
  isEnabled: () => op<boolean>('autostart.is_enabled'),
  enable: () => op<null>('autostart.enable'),
  disable: () => op<null>('autostart.disable'),
};
