// The preview window's page: shows one note read-only, copies its text and
// closes on request. It learns what to show from browser storage, which the
// main window writes; its storage events are the main window's writes only.
import { invoke } from '../native/commands';
import { currentWindow } from '../native/shell';
import {
  NOTE_PREVIEW_OPEN_KEY,
  NOTE_PREVIEW_PAYLOAD_KEY,
  dismissNotePreview,
  parseNotePreviewPayload,
  requestNotePreviewClose,
  type NotePreviewPayload,
} from './index';
import './previewPage.css';

/** How long the copy button reports its result. */
const COPY_FEEDBACK_MS = 1400;

export const COPY_LABEL = '复制';
export const COPIED_LABEL = '已复制';
export const COPY_FAILED_LABEL = '复制失败';
export const EMPTY_CONTENT_TEXT = '这条笔记还没有正文内容。';

const MARKUP = `
<div class="preview-shell">
  <main class="preview-panel" aria-labelledby="preview-title">
    <div class="preview-header">
      <div class="preview-copy">
        <span class="preview-badge" id="preview-badge">笔记</span>
        <h1 class="preview-title" id="preview-title">笔记预览</h1>
        <div class="preview-subtitle">只读预览，可选择、复制，不可编辑</div>
      </div>
      <div class="preview-actions">
        <button type="button" class="preview-button" id="preview-copy-button">${COPY_LABEL}</button>
        <button type="button" class="preview-button" id="preview-close-button">关闭</button>
      </div>
    </div>
    <div class="preview-body" tabindex="0" role="region" aria-label="笔记内容">
      <pre id="preview-content" class="preview-empty">点击正文里的笔记引用后，这里会显示对应内容。</pre>
    </div>
    <div class="preview-meta" id="preview-meta">创建于 --<br>更新于 --</div>
  </main>
</div>`;

function byId<T extends HTMLElement>(root: HTMLElement, id: string): T {
  const element = root.querySelector<T>(`#${id}`);
  if (!element) throw new Error(`The preview markup lacks #${id}`);
  return element;
}

function readStoredPayload(): NotePreviewPayload | null {
  try {
    return parseNotePreviewPayload(localStorage.getItem(NOTE_PREVIEW_PAYLOAD_KEY));
  } catch (error) {
    console.error('Failed to read the note preview payload', error);
    return null;
  }
}

/**
 * Builds the page inside the element with id "root" and wires it up. Throws
 * "Preview root not found" when the document has no such element.
 */
export function startPreviewPage(doc: Document = document): void {
  const root = doc.getElementById('root');
  if (!root) throw new Error('Preview root not found');

  root.replaceChildren();
  root.insertAdjacentHTML('beforeend', MARKUP);

  const badge = byId(root, 'preview-badge');
  const title = byId(root, 'preview-title');
  const content = byId(root, 'preview-content');
  const meta = byId(root, 'preview-meta');
  const copyButton = byId<HTMLButtonElement>(root, 'preview-copy-button');
  const closeButton = byId<HTMLButtonElement>(root, 'preview-close-button');

  let current: NotePreviewPayload | null = null;
  let copyTimer: ReturnType<typeof setTimeout> | undefined;

  function render(payload: NotePreviewPayload) {
    current = payload;
    const html = doc.documentElement;
    const dark = payload.theme === 'dark';
    html.classList.toggle('theme-dark', dark);
    html.classList.toggle('theme-light', !dark);
    doc.title = payload.noteLabel;
    badge.textContent = payload.noteLabel;
    title.textContent = payload.title.trim() || payload.noteLabel;
    const body = payload.content.trim();
    content.textContent = body || EMPTY_CONTENT_TEXT;
    content.classList.toggle('preview-empty', !body);
    meta.replaceChildren(
      doc.createTextNode(`创建于 ${payload.createdAt}`),
      doc.createElement('br'),
      doc.createTextNode(`更新于 ${payload.updatedAt}`),
    );
  }

  function showCopyResult(label: string) {
    copyButton.textContent = label;
    clearTimeout(copyTimer);
    copyTimer = setTimeout(() => {
      copyButton.textContent = COPY_LABEL;
    }, COPY_FEEDBACK_MS);
  }

  async function copy() {
    if (!current) return;
    try {
      // The payload's text as it came, untrimmed.
      await navigator.clipboard.writeText(current.content);
      showCopyResult(COPIED_LABEL);
    } catch (error) {
      console.error('Failed to copy the previewed note', error);
      showCopyResult(COPY_FAILED_LABEL);
    }
  }

  async function close() {
    try {
      localStorage.setItem(NOTE_PREVIEW_OPEN_KEY, '0');
    } catch (error) {
      console.error('Failed to mark the note preview closed', error);
    }
    try {
      await dismissNotePreview();
    } catch (error) {
      // The program could not close this window: ask the main window to do it.
      console.error('Failed to dismiss the note preview window', error);
      try {
        await requestNotePreviewClose();
      } catch (requestError) {
        console.error('Failed to ask for the note preview to close', requestError);
      }
    }
  }

  copyButton.addEventListener('click', () => void copy());
  closeButton.addEventListener('click', () => void close());
  doc.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      void close();
    }
  });

  doc.defaultView?.addEventListener('storage', (event) => {
    if (event.key === NOTE_PREVIEW_PAYLOAD_KEY) {
      const payload = parseNotePreviewPayload(event.newValue);
      if (payload) render(payload);
    } else if (event.key === NOTE_PREVIEW_OPEN_KEY && event.newValue === '0') {
      currentWindow()
        .destroy()
        .catch((error: unknown) => console.error('Failed to destroy the note preview window', error));
    }
  });

  invoke('apply_current_window_effects').catch((error: unknown) =>
    console.error('Failed to apply preview window effects', error),
  );

  const stored = readStoredPayload();
  if (stored) render(stored);
}
