// The settings pop-over: theme, editor font size, launch at login, restoring
// the default window and exporting every note as Markdown.
import type { MouseEvent, RefObject } from 'react';
import type { ExportState } from '../useExport';
import type { LaunchAtLogin } from '../useLaunchAtLogin';
import type { PanelPosition } from '../usePanels';
import { FONT_SIZE_CHOICES, THEME_CHOICES, type FontSize, type Settings, type Theme } from '../settings';
import { SyncSettings } from '../sync/SyncSettings';
import './SettingsPanel.css';

export interface SettingsPanelProps {
  panelRef: RefObject<HTMLDivElement | null>;
  position: PanelPosition;
  settings: Settings;
  onTheme(theme: Theme): void;
  onFontSize(size: FontSize): void;
  launchAtLogin: LaunchAtLogin;
  error: string | null;
  onRestoreDefaultWindow(): void;
  exporting: ExportState;
}

export const EXPORT_BUTTON = '导出全部笔记…';

/** Presses and clicks inside a panel stay inside it. */
export const keepInside = (event: MouseEvent) => event.stopPropagation();

function launchNote(launch: LaunchAtLogin): string {
  if (launch.reading) return '正在读取系统设置…';
  if (launch.updating) return '正在更新开机自启动…';
  return '此项只影响本机，不依赖联网。';
}

export function SettingsPanel(props: SettingsPanelProps) {
  const { settings, launchAtLogin: launch } = props;
  const error = props.error ?? launch.readError;
  // Controls that cannot act for a moment say so with aria-disabled rather
  // than the disabled attribute, which would take focus away from them.
  const switchLocked = launch.reading || launch.updating;
  const exportBusy = props.exporting.busy;
  return (
    <div
      className="popover settings-popover"
      role="dialog"
      aria-label="设置"
      ref={props.panelRef}
      style={{ top: props.position.top, left: props.position.left }}
      onMouseDown={keepInside}
      onClick={keepInside}
    >
      <section className="settings-section">
        <div className="settings-heading">
          <strong>主题颜色</strong>
          <span>切换界面明暗风格</span>
        </div>
        <div className="settings-choice-group" role="group" aria-label="主题颜色">
          {THEME_CHOICES.map((choice) => (
            <button
              key={choice.value}
              type="button"
              className={settings.theme === choice.value ? 'settings-choice active' : 'settings-choice'}
              aria-pressed={settings.theme === choice.value}
              onClick={() => props.onTheme(choice.value)}
            >
              {choice.label}
            </button>
          ))}
        </div>
      </section>
      <section className="settings-section">
        <div className="settings-heading">
          <strong>正文字号</strong>
          <span>仅影响主文本编辑区</span>
        </div>
        <div className="settings-choice-group" role="group" aria-label="正文字号">
          {FONT_SIZE_CHOICES.map((choice) => (
            <button
              key={choice.value}
              type="button"
              className={settings.fontSize === choice.value ? 'settings-choice active' : 'settings-choice'}
              aria-pressed={settings.fontSize === choice.value}
              onClick={() => props.onFontSize(choice.value)}
            >
              {choice.label}
            </button>
          ))}
        </div>
      </section>
      <section className="settings-section">
        <div className="settings-row">
          <div className="settings-heading">
            <strong>开机自启动</strong>
            <span>登录系统后自动运行</span>
          </div>
          <label className="settings-switch">
            <input
              type="checkbox"
              role="switch"
              aria-label="开机自启动"
              checked={launch.enabled}
              aria-disabled={switchLocked}
              onChange={(event) => {
                if (!switchLocked) launch.change(event.target.checked);
              }}
            />
            <span className="settings-switch-track" aria-hidden="true">
              <span className="settings-switch-thumb" />
            </span>
          </label>
        </div>
        <p className="settings-note">{launchNote(launch)}</p>
        {error && (
          <p className="settings-error" role="alert">
            {error}
          </p>
        )}
      </section>
      <section className="settings-section">
        <div className="settings-heading">
          <strong>恢复默认窗口</strong>
          <span>恢复到当前屏幕下更合适的默认尺寸</span>
        </div>
        <button type="button" className="secondary-button" onClick={props.onRestoreDefaultWindow}>
          恢复默认窗口
        </button>
      </section>
      <SyncSettings />
      <section className="settings-section settings-export">
        <div className="settings-heading">
          <strong>导出笔记</strong>
          <span>每条笔记一个 Markdown 文件，图片一并复制</span>
        </div>
        <button
          type="button"
          className="secondary-button"
          aria-disabled={exportBusy}
          onClick={exportBusy ? undefined : props.exporting.start}
        >
          {exportBusy ? '正在导出…' : EXPORT_BUTTON}
        </button>
        {props.exporting.message && (
          <p
            className={
              props.exporting.failed ? 'settings-error settings-export-status' : 'settings-note settings-export-status'
            }
            role={props.exporting.failed ? 'alert' : 'status'}
          >
            {props.exporting.message}
          </p>
        )}
      </section>
    </div>
  );
}
