// The theme sheet comes first: every component's own sheet builds on it.
import './theme.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { MainWindowApp } from './MainWindowApp';
import { prefetchNoteList } from './useNoteList';

const root = document.getElementById('root');
if (!root) throw new Error('The main page needs an element with id "root".');

prefetchNoteList();

createRoot(root).render(
  <StrictMode>
    <MainWindowApp />
  </StrictMode>,
);
