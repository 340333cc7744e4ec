// "同步…" in the settings panel: the folder that a file-sync program keeps in
// step between machines, this machine's name, where sync stands, and stopping.
import { useEffect, useId, useState } from 'react';
import { CHANGE_FOLDER, CHOOSE_FOLDER, NO_ENGINE_NOTE, STOP_SYNC, SYNC_ENTRY, SYNC_NOW, statusRows } from './syncText';
import { useSyncSettings } from './useSyncSettings';
import './SyncSettings.css';

/** The sync section's details, shown once "同步…" is pressed. */
function SyncDetails() {
  const sync = useSyncSettings();
  const { status } = sync;
  const [name, setName] = useState('');
  const nameId = useId();
  // The field follows the program's name until the user types their own.
  const programName = status?.deviceName;
  useEffect(() => {
    if (programName !== undefined) setName(programName);
  }, [programName]);

  if (!status) {
    return (
      <div className="sync-details">
        {sync.error ? (
          <p className="settings-error" role="alert">
            {sync.error}
          </p>
        ) : (
          <p className="settings-note">正在读取同步状态…</p>
        )}
      </div>
    );
  }

  return (
    <div className="sync-details">
      <label className="sync-name" htmlFor={nameId}>
        <span>本机名称</span>
        <input
          id={nameId}
          type="text"
          value={name}
          maxLength={64}
          disabled={sync.busy}
          onChange={(event) => setName(event.target.value)}
          onBlur={() => sync.rename(name)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') sync.rename(name);
          }}
        />
      </label>
      {status.enabled && (
        <dl className="sync-status" aria-label="同步状态">
          {statusRows(status).map(([label, value]) => (
            <div key={label} className={label === '最近错误' ? 'sync-status-row sync-status-error' : 'sync-status-row'}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
      {status.enabled && !status.engineDetected && <p className="settings-note sync-engine-note">{NO_ENGINE_NOTE}</p>}
      <div className="sync-actions">
        <button type="button" className="secondary-button" disabled={sync.busy} onClick={() => sync.chooseFolder(name)}>
          {status.enabled ? CHANGE_FOLDER : CHOOSE_FOLDER}
        </button>
        {status.enabled && (
          <>
            <button type="button" className="secondary-button" disabled={sync.busy} onClick={sync.syncNow}>
              {SYNC_NOW}
            </button>
            <button type="button" className="secondary-button" disabled={sync.busy} onClick={sync.stop}>
              {STOP_SYNC}
            </button>
          </>
        )}
      </div>
      {!status.enabled && !sync.note && (
        <p className="settings-note">选择一个由同步软件（如 Syncthing）在多台电脑间保持一致的文件夹。</p>
      )}
      {sync.note && (
        <p className="settings-note" role="status">
          {sync.note}
        </p>
      )}
      {sync.error && (
        <p className="settings-error" role="alert">
          {sync.error}
        </p>
      )}
    </div>
  );
}

/** The settings panel's sync section; its details are read when first opened. */
export function SyncSettings() {
  const [open, setOpen] = useState(false);
  return (
    <section className="settings-section sync-settings">
      <div className="settings-row">
        <div className="settings-heading">
          <strong>同步</strong>
          <span>通过同步文件夹在多台电脑间同步笔记</span>
        </div>
        <button type="button" className="secondary-button" aria-expanded={open} onClick={() => setOpen(!open)}>
          {SYNC_ENTRY}
        </button>
      </div>
      {open && <SyncDetails />}
    </section>
  );
}
