import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke } from '../native/commands';

// Placeholder until the main window's page lands: proves the bridge end to end.
function App() {
  const [text, setText] = useState('…');
  useEffect(() => {
    invoke('list_notes', { query: null }).then(
      (notes) => setText(`${notes.length} 条笔记`),
      (error) => setText(String(error)),
    );
  }, []);
  return <p id="note-count">{text}</p>;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
