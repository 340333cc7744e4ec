// A modal question with a proposed answer, in the page's own look.
import { useEffect, useRef, useState } from 'react';

/** An open prompt: its question, the proposed answer and where the answer goes. */
export interface TextPromptState {
  message: string;
  proposed: string;
  answer: (text: string | null) => void;
}

export function TextPrompt({ prompt }: { prompt: TextPromptState }) {
  const [text, setText] = useState(prompt.proposed);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  return (
    <div
      className="editor-prompt"
      role="presentation"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) event.preventDefault();
      }}
    >
      <form
        className="editor-prompt-panel"
        role="dialog"
        aria-modal="true"
        aria-label={prompt.message}
        onSubmit={(event) => {
          event.preventDefault();
          prompt.answer(text);
        }}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            prompt.answer(null);
          }
        }}
      >
        <label className="editor-prompt-message">
          {prompt.message}
          <input
            ref={input}
            className="editor-prompt-input"
            value={text}
            onChange={(event) => setText(event.target.value)}
          />
        </label>
        <div className="editor-prompt-actions">
          <button type="button" className="ghost-button compact-button" onClick={() => prompt.answer(null)}>
            取消
          </button>
          <button type="submit" className="primary-button compact-button">
            确定
          </button>
        </div>
      </form>
    </div>
  );
}
