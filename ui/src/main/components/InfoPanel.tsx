// The information pop-over: about texts, version, website and the donation picture.
import type { RefObject } from 'react';
import { ABOUT } from '../about';
import type { PanelPosition } from '../usePanels';
import { keepInside } from './SettingsPanel';
import './InfoPanel.css';

export interface InfoPanelProps {
  panelRef: RefObject<HTMLDivElement | null>;
  position: PanelPosition;
  /** A failure to open the website, shown here where the button was pressed. */
  error: string | null;
  onOpenWebsite(): void;
}

export function InfoPanel(props: InfoPanelProps) {
  return (
    <div
      className="popover info-popover"
      role="dialog"
      aria-label="信息"
      ref={props.panelRef}
      style={{ top: props.position.top, left: props.position.left }}
      onMouseDown={keepInside}
      onClick={keepInside}
    >
      <div className="info-header">
        <strong>{ABOUT.aboutTitle}</strong>
        <span>{ABOUT.donationTitle}</span>
      </div>
      <p className="info-description">{ABOUT.aboutDescription}</p>
      <div className="support-card">
        <div className="support-row">
          <div>
            <div className="support-label">版本</div>
            <div className="support-value">{ABOUT.versionLabel}</div>
          </div>
        </div>
        <div className="support-row">
          <div>
            <div className="support-label">软件官网</div>
            <div className="support-value">{ABOUT.websiteLabel}</div>
          </div>
          <button type="button" className="secondary-button support-link-button" onClick={props.onOpenWebsite}>
            打开官网
          </button>
        </div>
        {props.error && (
          <p className="settings-error" role="alert">
            {props.error}
          </p>
        )}
        <div className="support-qr-card">
          <img
            className="support-qr-image"
            src={ABOUT.donationQrSrc}
            alt={ABOUT.donationQrAlt}
            width={160}
            height={160}
          />
        </div>
        <p className="settings-note support-note">{ABOUT.donationNote}</p>
      </div>
    </div>
  );
}
