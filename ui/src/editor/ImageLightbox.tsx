// A picture shown large, opened by a double click on it.
import { useEffect, useRef } from 'react';

/** An open lightbox: the source shown, the display name and the stored name. */
export interface LightboxState {
  src: string;
  name: string;
  filename: string;
}

interface ImageLightboxProps {
  lightbox: LightboxState;
  onClose: () => void;
  onSaveAs: (lightbox: LightboxState) => void;
}

export function ImageLightbox({ lightbox, onClose, onSaveAs }: ImageLightboxProps) {
  const closeButton = useRef<HTMLButtonElement>(null);
  useEffect(() => closeButton.current?.focus(), []);
  return (
    <div className="image-lightbox" role="dialog" aria-modal="true" aria-label={lightbox.name} onClick={onClose}>
      <div className="image-lightbox-panel" onClick={(event) => event.stopPropagation()}>
        <div className="image-lightbox-header">
          <div className="image-lightbox-copy">
            <strong>{lightbox.name}</strong>
            <span>双击图片可预览，按 Esc 可关闭</span>
          </div>
          <div className="image-lightbox-actions">
            <button type="button" className="secondary-button compact-button" onClick={() => onSaveAs(lightbox)}>
              另存为
            </button>
            <button type="button" className="ghost-button compact-button" ref={closeButton} onClick={onClose}>
              关闭
            </button>
          </div>
        </div>
        <div className="image-lightbox-body">
          <img src={lightbox.src} alt={lightbox.name} />
        </div>
      </div>
    </div>
  );
}
