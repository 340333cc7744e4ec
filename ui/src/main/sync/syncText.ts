// What the page says about sync, and the checks on what the program sends
// about it: pure functions, so that the wording and the edge cases are tested
// without a browser.
import type { SyncStatus } from '../../native/commands';

export const SYNC_ENTRY = '同步…';
export const CHOOSE_FOLDER = '选择同步文件夹…';
export const CHANGE_FOLDER = '更换文件夹…';
export const SYNC_NOW = '立即同步';
export const STOP_SYNC = '停止同步';
export const SYNC_DIALOG_TITLE = '选择同步文件夹';
export const SYNC_FAILED = '同步设置失败。';
export const STATUS_FAILED = '读取同步状态失败。';
export const NAME_EMPTY = '本机名称不能为空。';
/** Said when the chosen folder carries no file-sync program's marker. */
export const NO_ENGINE_NOTE =
  '这个文件夹里没有找到同步软件（如 Syncthing、Nextcloud、Dropbox）的标记。若它不会被同步到其他电脑，笔记只会保存在这个文件夹里；仍可继续使用。';
export const STOPPED_NOTE = '已停止同步。本机的笔记和同步文件夹中的文件都保持原样。';

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

/** A moment (ms since the epoch) as local "YYYY-MM-DD HH:mm"; "尚未同步" for none. */
export function exchangeTime(ms: number | null): string {
  if (ms === null || !Number.isFinite(ms)) return '尚未同步';
  const at = new Date(ms);
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/** The status as label and value rows, in the order the panel shows them. */
export function statusRows(status: SyncStatus): [string, string][] {
  const rows: [string, string][] = [
    ['文件夹', status.folder ?? '未设置'],
    ['本机名称', status.deviceName],
    ['上次同步', exchangeTime(status.lastExchange)],
    ['其他设备', status.otherDevices > 0 ? `${status.otherDevices} 台` : '尚未发现'],
  ];
  if (status.lastError) rows.push(['最近错误', status.lastError]);
  return rows;
}

/** The value as a sync status; throws a message naming the command when it is not one. */
export function expectSyncStatus(value: unknown, command: string): SyncStatus {
  const status = value as Record<string, unknown> | null;
  const ok =
    typeof status === 'object' &&
    status !== null &&
    typeof status.enabled === 'boolean' &&
    (status.folder === null || typeof status.folder === 'string') &&
    typeof status.deviceName === 'string' &&
    typeof status.deviceId === 'string' &&
    (status.lastExchange === null || typeof status.lastExchange === 'number') &&
    typeof status.otherDevices === 'number' &&
    (status.lastError === null || typeof status.lastError === 'string') &&
    typeof status.engineDetected === 'boolean';
  if (!ok) throw `${command} answered something that is not a sync status`;
  return value as SyncStatus;
}

/** What an import changed, as the program announces it with "notes-synced". */
export interface NotesSynced {
  changed: number[];
  deleted: number[];
  /** Notes deleted here and brought back by an edit from another machine. */
  revived: number[];
}

const ids = (value: unknown): number[] | null =>
  Array.isArray(value) && value.every((id) => Number.isInteger(id)) ? (value as number[]) : null;

/** The event's payload, or null when it does not have the announced shape. */
export function readNotesSynced(payload: unknown): NotesSynced | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const record = payload as Record<string, unknown>;
  const changed = ids(record.changed ?? []);
  const deleted = ids(record.deleted ?? []);
  const revived = ids(record.revived ?? []);
  if (!changed || !deleted || !revived) return null;
  return { changed, deleted, revived };
}

/** What the page says once when notes deleted here came back from another machine. */
export function revivedMessage(titles: readonly string[]): string {
  const named = titles.map((title) => `「${title.trim() || '无标题'}」`);
  if (named.length === 1) return `笔记${named[0]}在另一台设备上被修改，已恢复。`;
  if (named.length <= 3) return `笔记${named.join('、')}在另一台设备上被修改，已恢复。`;
  return `笔记${named.slice(0, 3).join('、')}等 ${named.length} 条在另一台设备上被修改，已恢复。`;
}
