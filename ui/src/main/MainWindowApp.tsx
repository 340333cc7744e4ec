// The main window's page: title bar, note list, editor pane and the two
// title-bar panels. State lives here and in the hooks it composes, one hook per
// concern: settings, list, editing and autosave, panels, launch at login and
// note references.
// The window's sheet comes before the components' own sheets, which refine it.
import './MainWindowApp.css';
import { useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import type { RichEditorHandle } from '../editor/RichEditor';
import { invoke, type Note, type NoteSummary } from '../native/commands';
import { confirm, currentWindow, openUrl } from '../native/shell';
import { ABOUT } from './about';
import { EditorPane } from './components/EditorPane';
import { InfoPanel } from './components/InfoPanel';
import { SettingsPanel } from './components/SettingsPanel';
import { Sidebar, type SidebarHandle } from './components/Sidebar';
import { TitleBar, hotkeyText } from './components/TitleBar';
import { failureText } from './errors';
import { firstMatching, putFirst, sortNotes } from './noteOrder';
import { noteDisplayTitle, noteLabel, summaryOf } from '../shared/noteText';
import { retainPlainText } from '../shared/plainText';
import { saveUntilInputQuiet, watchInput } from './quietInput';
import { saveFailureText, useEditing, SAVE_FAILED } from './useEditing';
import { useErrorBanner } from './useErrorBanner';
import { useExport } from './useExport';
import { useLaunchAtLogin } from './useLaunchAtLogin';
import { LOAD_FAILED, SEARCH_FAILED, useNoteList } from './useNoteList';
import { HistoryDialog } from './history/HistoryDialog';
import { endNoteSession, useSessionEndWhenHidden } from './history/sessions';
import { TrashDialog } from './history/TrashDialog';
import { useBacklinks } from './references/useBacklinks';
import { useNoteReferences } from './references/useNoteReferences';
import { reachabilityWords, useReachability } from './reachability';
import { usePanels } from './usePanels';
import { useSettings } from './useSettings';
import { useStoreStatus } from './useStoreStatus';
import { useNotesSynced } from './sync/useNotesSynced';
import { useStableCallback } from './useStableCallback';
import { useIndexProgress } from './useIndexProgress';
import { expectNote } from './validate';

export const CREATE_FAILED = '新建笔记失败。';
export const DELETE_FAILED = '删除笔记失败。';
export const RESTORE_FAILED = '恢复默认窗口失败。';
export const WEBSITE_FAILED = '打开软件官网失败，请手动访问页面。';
export const OPEN_FAILED = '打开笔记失败。';

declare global {
  interface Window {
    /**
     * Called by the program before it ends (quit from the tray, a signal):
     * saves the open note's unsaved edits; resolves true when nothing is left
     * unsaved, false when the save failed.
     */
    quillmereFlushBeforeQuit?: () => Promise<boolean>;
  }
}

/** The confirmation asked before a note is deleted. */
export function deleteQuestion(note: Parameters<typeof noteDisplayTitle>[0]): string {
  return `确定删除“${noteDisplayTitle(note)}”吗？此操作不可撤销。`;
}

const ignoreWindowFailure = (what: string) => (error: unknown) => console.error(`${what} failed`, error);

export function MainWindowApp() {
  const { settings, setTheme, setFontSize, sortMode, toggleSortMode } = useSettings();
  const banner = useErrorBanner();
  const panels = usePanels();
  const launchAtLogin = useLaunchAtLogin(panels.setError, () => panels.setError(null));
  const editorRef = useRef<RichEditorHandle>(null);
  const currentEditor = useStableCallback(() => editorRef.current);
  const [websiteError, setWebsiteError] = useState<string | null>(null);
  const sidebarRef = useRef<SidebarHandle>(null);
  // The note whose title field takes focus once it shows: a new note's.
  const [titleFocus, setTitleFocus] = useState<{ id: number } | null>(null);
  const [historyDialog, setHistoryDialog] = useState<'versions' | 'trash' | null>(null);

  const list = useNoteList(sortMode, {
    onFetchStart: banner.clear,
    onLoaded: (fetched) => {
      // Called back after the render, when `editing` is set.
      // eslint-disable-next-line react-hooks/immutability
      if (!editing.currentNote()) void showNote(firstMatching(fetched, sortMode, list.currentMatching())?.id ?? null);
    },
    onLoadFailed: (error) => banner.showFailure(error, LOAD_FAILED),
    onSearchFailed: (error) => banner.showFailure(error, SEARCH_FAILED),
  });
  const indexProgress = useIndexProgress();

  // Opens a note of the list: its content is read from the program.
  const showNote = useStableCallback(async (id: number | null) => {
    try {
      await editing.openNoteById(id);
    } catch (error) {
      banner.showFailure(error, OPEN_FAILED);
    }
  });
  // Opens another note in place of the open one, which is gone: that one never
  // stays open, even when the other cannot be read.
  const replaceGoneNote = useStableCallback(async (id: number | null) => {
    const gone = editing.currentNote();
    await showNote(id);
    if (gone && editing.currentNote() === gone) editing.selectNote(null);
  });
  /** The note to open when the open one went: the first the list shows, else the first of all. */
  const firstNoteOf = (notes: readonly NoteSummary[]) =>
    firstMatching(notes, sortMode, list.currentMatching()) ?? sortNotes(notes, sortMode)[0] ?? null;

  const store = useStoreStatus();
  const saveFailureShown = useRef<string | null>(null);
  const editing = useEditing({
    onSelect: () => references.endPreview(),
    onSaved: (note) => {
      store.markWritable();
      list.updateNotes((notes) => putFirst(notes, summaryOf(note)));
      retainPlainText([note.content]);
    },
    onSaveFailed: (error) => {
      console.error(SAVE_FAILED, error);
      saveFailureShown.current = saveFailureText(error);
      banner.showMessage(saveFailureShown.current);
    },
    // The failure's reason stays on the banner until a save goes through.
    onSaveRecovered: () => banner.clearIf((message) => message === saveFailureShown.current),
    clearReferenceError: banner.clearReferenceError,
  });

  const references = useNoteReferences({
    notes: list.notes,
    numbers: list.numbers,
    theme: settings.theme,
    currentNote: editing.currentNote,
    currentNotes: list.currentNotes,
    editor: currentEditor,
    showMessage: banner.showMessage,
    clearReferenceError: banner.clearReferenceError,
  });

  const openNoteById = useStableCallback(async (id: number) => {
    if (editing.currentNote()?.id === id) return;
    banner.clearReferenceError();
    // A failed save keeps the open note and its draft: opening another note
    // now would throw the unsaved edits away.
    if (!(await editing.flushOpenNote())) return;
    if (!list.currentNotes().some((candidate) => candidate.id === id)) return;
    endNoteSession(editing.currentNote()?.id);
    await showNote(id);
  });
  const openFromList = useStableCallback((note: NoteSummary) => openNoteById(note.id));

  const createNote = useStableCallback(async () => {
    if (!(await editing.flushOpenNote())) return;
    endNoteSession(editing.currentNote()?.id);
    list.setSearchText('');
    banner.clear();
    try {
      const note = expectNote(await invoke('create_note'), 'create_note');
      list.updateNotes((notes) => putFirst(notes, summaryOf(note)));
      editing.selectNote(note);
      setTitleFocus({ id: note.id });
    } catch (error) {
      banner.showFailure(error, CREATE_FAILED);
    }
  });

  const deleteNote = useStableCallback(async (note: NoteSummary) => {
    let confirmed: unknown;
    try {
      confirmed = await confirm(deleteQuestion(note));
    } catch (error) {
      banner.showFailure(error, DELETE_FAILED);
      return;
    }
    if (confirmed !== true) return;
    banner.clearReferenceError();
    try {
      await invoke('delete_note', { id: note.id });
    } catch (error) {
      banner.showFailure(error, DELETE_FAILED);
      return;
    }
    list.updateNotes((notes) => notes.filter((other) => other.id !== note.id));
    references.noteDeleted(note.id);
    if (editing.currentNote()?.id === note.id) await replaceGoneNote(firstNoteOf(list.currentNotes())?.id ?? null);
    // The button pressed has gone with its card, or stands for another note
    // now: focus goes to the open note's card, or to "新建" when no card shows it.
    const open = editing.currentNote();
    const sidebar = sidebarRef.current;
    if (sidebar && !(open && sidebar.focusNote(open.id))) sidebar.focusNewNoteButton();
  });

  const deleteOpenNote = useStableCallback(() => {
    const note = editing.currentNote();
    if (note) void deleteNote(summaryOf(note));
  });

  const search = useStableCallback((text: string) => {
    banner.clearReferenceError();
    list.setSearchText(text);
  });

  const insertReference = useStableCallback((note: NoteSummary) => references.insertReferenceToNote(note));

  const hideWindow = useStableCallback(async () => {
    // The window hides even when the save failed: the draft stays in the page.
    if (await editing.flushOpenNote()) endNoteSession(editing.currentNote()?.id);
    invoke('hide_main_window').catch(ignoreWindowFailure('hide_main_window'));
  });
  const minimizeWindow = useStableCallback(() => {
    invoke('minimize_main_window').catch(ignoreWindowFailure('minimize_main_window'));
  });
  const toggleMaximize = useStableCallback(() => {
    invoke('toggle_maximize_main_window').catch(ignoreWindowFailure('toggle_maximize_main_window'));
  });
  const startDragging = useStableCallback(() => {
    currentWindow().startDragging().catch(ignoreWindowFailure('window.start_dragging'));
  });

  const restoreDefaultWindow = (fromTitleBar: boolean) => {
    panels.setError(null);
    invoke('restore_default_window').catch((error: unknown) => {
      console.error(RESTORE_FAILED, error);
      panels.setError(failureText(error, RESTORE_FAILED));
      // From the brand mark no panel is showing: open the one whose error line says it.
      if (fromTitleBar) panels.showSettings();
    });
  };
  const restoreFromTitleBar = useStableCallback(() => restoreDefaultWindow(true));

  const openWebsite = () => {
    setWebsiteError(null);
    openUrl(ABOUT.websiteUrl).catch((error: unknown) => {
      console.error(WEBSITE_FAILED, error);
      const message = failureText(error, WEBSITE_FAILED);
      panels.setError(message);
      setWebsiteError(message);
    });
  };
  const toggleInfo = useStableCallback(() => {
    setWebsiteError(null);
    panels.toggleInfo();
  });

  // The program's last request before it ends: save what was typed, the keys
  // still on their way to the page included.
  useEffect(() => {
    const input = watchInput(window);
    window.quillmereFlushBeforeQuit = () => saveUntilInputQuiet(input, editing.flushOpenNote);
    return () => {
      input.stop();
      delete window.quillmereFlushBeforeQuit;
    };
  }, [editing.flushOpenNote]);

  // Notes read from the sync folder: the list, and the open note unless it has unsaved edits.
  useNotesSynced({
    replaceNotes: (notes) => list.updateNotes(() => notes),
    currentNote: editing.currentNote,
    hasUnsavedEdits: editing.hasUnsavedEditsNow,
    openNote: editing.selectNote,
    openNoteById: replaceGoneNote,
    firstNote: firstNoteOf,
    showMessage: banner.showMessage,
    noteDeleted: references.noteDeleted,
  });

  useSessionEndWhenHidden(editing.currentNote, editing.flushOpenNote);

  const showHistory = useStableCallback(() => setHistoryDialog('versions'));
  const showTrash = useStableCallback(() => setHistoryDialog('trash'));
  const closeHistoryDialog = useStableCallback(() => setHistoryDialog(null));
  // A restored version becomes the open note's text, in the list and the editor.
  const versionRestored = useStableCallback((note: Note) => {
    list.updateNotes((notes) => putFirst(notes, summaryOf(note)));
    if (editing.currentNote()?.id === note.id) editing.selectNote(note);
  });
  // A note back from the trash joins the list and opens.
  const noteUndeleted = useStableCallback(async (note: Note) => {
    list.updateNotes((notes) => putFirst(notes, summaryOf(note)));
    if (!(await editing.flushOpenNote())) return;
    endNoteSession(editing.currentNote()?.id);
    editing.selectNote(note);
  });

  const exporting = useExport(editing.flushOpenNote, panels.showSettings);
  const openNote = editing.openNote;
  // Every save, creation and deletion gives the list a new value: ask again then.
  const backlinks = useBacklinks(openNote?.id ?? null, list.notes);
  const shellStyle = { '--editor-font-size': `${settings.fontSize}px` } as CSSProperties;
  // The hint and the closing sentence follow what the desktop offers now.
  const reachability = useReachability();
  const words = useMemo(
    () => reachabilityWords(reachability, hotkeyText(typeof navigator === 'undefined' ? '' : navigator.platform)),
    [reachability],
  );

  return (
    <div className={`shell theme-${settings.theme}`} ref={panels.shellRef} style={shellStyle}>
      <div className="background-orb orb-left" aria-hidden="true" />
      <div className="background-orb orb-right" aria-hidden="true" />
      <TitleBar
        openPanel={panels.open}
        hint={words.hint}
        settingsAnchorRef={panels.settingsAnchorRef}
        infoAnchorRef={panels.infoAnchorRef}
        onToggleSettings={panels.toggleSettings}
        onToggleInfo={toggleInfo}
        onRestoreDefaultWindow={restoreFromTitleBar}
        onStartDragging={startDragging}
        onToggleMaximize={toggleMaximize}
        onMinimize={minimizeWindow}
        onHide={hideWindow}
      />
      <div className="workspace">
        <Sidebar
          ref={sidebarRef}
          searchText={list.searchText}
          listedSearchText={list.listedSearchText}
          onSearch={search}
          sortMode={sortMode}
          onToggleSort={toggleSortMode}
          onCreate={createNote}
          loading={list.loading}
          indexProgress={indexProgress}
          visibleNotes={list.visibleNotes}
          numbers={list.numbers}
          excerpts={list.excerpts}
          openNoteId={openNote?.id ?? null}
          onOpen={openFromList}
          onDelete={deleteNote}
          onInsertReference={insertReference}
          onShowTrash={showTrash}
        />
        <EditorPane
          note={openNote}
          label={openNote ? noteLabel(openNote.id, list.numbers) : ''}
          draft={editing.draft}
          status={editing.status}
          unsaved={editing.unsaved}
          fontSize={settings.fontSize}
          referenceLabels={list.referenceLabels}
          error={banner.message}
          notice={store.notice}
          editorRef={editorRef}
          onTitleChange={editing.changeTitle}
          onContentChange={editing.changeContent}
          onLeaveField={editing.leaveField}
          onEditorError={banner.showMessage}
          onClearError={banner.clear}
          onNoteLinkOpen={references.openNoteReference}
          onDeleteOpenNote={deleteOpenNote}
          onCreate={createNote}
          titleFocus={titleFocus}
          closingSentence={words.closing}
          backlinks={backlinks}
          onOpenBacklink={openNoteById}
          onShowHistory={showHistory}
        />
      </div>
      {panels.open === 'settings' && panels.position && (
        <SettingsPanel
          panelRef={panels.settingsPanelRef}
          position={panels.position}
          settings={settings}
          onTheme={setTheme}
          onFontSize={setFontSize}
          launchAtLogin={launchAtLogin}
          error={panels.error}
          onRestoreDefaultWindow={() => restoreDefaultWindow(false)}
          exporting={exporting}
        />
      )}
      {panels.open === 'info' && panels.position && (
        <InfoPanel
          panelRef={panels.infoPanelRef}
          position={panels.position}
          error={websiteError}
          onOpenWebsite={openWebsite}
        />
      )}
      {historyDialog === 'versions' && openNote && (
        <HistoryDialog
          note={openNote}
          currentContent={editing.draft.content}
          onClose={closeHistoryDialog}
          flush={editing.flushOpenNote}
          onRestored={versionRestored}
        />
      )}
      {historyDialog === 'trash' && (
        <TrashDialog onClose={closeHistoryDialog} onRestored={(note) => void noteUndeleted(note)} />
      )}
    </div>
  );
}
