// The preview page's own style sheet. It lives in the page (the window shows
// nothing of the main window's styles): a translucent frame over a transparent
// window, light by default, dark under html.theme-dark.
export const PREVIEW_STYLE = `
html, body {
  margin: 0;
  height: 100%;
  overflow: hidden;
  background: transparent;
}
html {
  color-scheme: light;
  color: #2e3137;
  font-family: "Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif;
}
html.theme-dark {
  color: #eceef1;
}
#root {
  height: 100%;
}
*, *::before, *::after {
  box-sizing: border-box;
}

.preview-shell {
  display: flex;
  flex-direction: column;
  height: 100%;
  border: 1px solid rgba(255, 255, 255, 0.48);
  border-radius: 22px;
  overflow: hidden;
  background:
    radial-gradient(circle at 14% 0%, rgba(255, 255, 255, 0.72), transparent 38%),
    linear-gradient(145deg, rgba(255, 255, 255, 0.48), rgba(236, 244, 255, 0.2));
  box-shadow:
    inset 0 1px 0 rgba(255, 255, 255, 0.72),
    inset 0 -1px 0 rgba(255, 255, 255, 0.18);
  -webkit-backdrop-filter: blur(28px) saturate(1.48);
  backdrop-filter: blur(28px) saturate(1.48);
}

.preview-panel {
  display: flex;
  flex-direction: column;
  gap: 10px;
  flex: 1;
  min-height: 0;
  padding: 14px;
  border: 1px solid rgba(255, 255, 255, 0.42);
  border-radius: 21px;
  background: linear-gradient(155deg, rgba(255, 255, 255, 0.58), rgba(246, 249, 253, 0.34));
  -webkit-backdrop-filter: blur(24px) saturate(1.36);
  backdrop-filter: blur(24px) saturate(1.36);
}
html.theme-dark .preview-panel {
  border-color: rgba(255, 255, 255, 0.14);
  background: linear-gradient(155deg, rgba(52, 57, 68, 0.66), rgba(20, 23, 29, 0.5));
}

.preview-header {
  display: flex;
  align-items: flex-start;
  justify-content: space-between;
  gap: 10px;
}
.preview-copy {
  display: flex;
  flex-direction: column;
  gap: 4px;
  min-width: 0;
}

.preview-badge {
  display: inline-flex;
  align-items: center;
  align-self: flex-start;
  min-height: 21px;
  padding: 0 8px;
  border: 1px solid rgba(26, 28, 31, 0.08);
  border-radius: 999px;
  color: rgba(46, 49, 55, 0.72);
  font-size: 11px;
  background: rgba(255, 255, 255, 0.34);
  white-space: nowrap;
}
html.theme-dark .preview-badge {
  border-color: rgba(255, 255, 255, 0.08);
  color: rgba(236, 238, 241, 0.72);
  background: rgba(255, 255, 255, 0.08);
}

.preview-title {
  font-size: 14px;
  font-weight: 700;
  line-height: 1.4;
  overflow-wrap: anywhere;
}

.preview-subtitle,
.preview-meta {
  font-size: 11px;
  line-height: 1.5;
  color: rgba(46, 49, 55, 0.68);
}
html.theme-dark .preview-subtitle,
html.theme-dark .preview-meta {
  color: rgba(236, 238, 241, 0.7);
}

.preview-actions {
  display: flex;
  gap: 8px;
  flex-shrink: 0;
}

.preview-button {
  min-height: 34px;
  padding: 0 12px;
  border: 1px solid rgba(26, 28, 31, 0.08);
  border-radius: 12px;
  background: rgba(255, 255, 255, 0.72);
  color: inherit;
  font: inherit;
  cursor: pointer;
  transition: transform 150ms ease, background 150ms ease, border-color 150ms ease;
}
.preview-button:hover {
  transform: translateY(-1px);
  background: rgba(255, 255, 255, 0.9);
}
html.theme-dark .preview-button {
  border-color: rgba(255, 255, 255, 0.08);
  background: rgba(255, 255, 255, 0.08);
}
html.theme-dark .preview-button:hover {
  background: rgba(255, 255, 255, 0.14);
}

.preview-body {
  flex: 1;
  min-height: 0;
  overflow: auto;
  padding: 12px;
  border: 1px solid rgba(26, 28, 31, 0.08);
  border-radius: 16px;
  background: linear-gradient(145deg, rgba(255, 255, 255, 0.48), rgba(255, 255, 255, 0.24));
  box-shadow: 0 12px 28px rgba(36, 54, 76, 0.06);
  -webkit-backdrop-filter: blur(18px) saturate(1.28);
  backdrop-filter: blur(18px) saturate(1.28);
}
html.theme-dark .preview-body {
  border-color: rgba(255, 255, 255, 0.08);
  background: rgba(255, 255, 255, 0.05);
}

#preview-content {
  margin: 0;
  font: inherit;
  line-height: 1.66;
  white-space: pre-wrap;
  overflow-wrap: anywhere;
  word-break: break-word;
  -webkit-user-select: text;
  user-select: text;
}
#preview-content.preview-empty {
  font-size: 12px;
  color: rgba(46, 49, 55, 0.68);
}
html.theme-dark #preview-content.preview-empty {
  color: rgba(236, 238, 241, 0.68);
}
`;
