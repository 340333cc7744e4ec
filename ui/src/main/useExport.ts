// "导出全部笔记…": the open note saved first, a folder chosen in the native
// dialog, then the program writes every note there as Markdown. The outcome
// stays in the settings panel until the next export.
import { useRef, useState } from 'react';
import { invoke } from '../native/commands';
import { openFolderDialog } from '../native/shell';
import { failureText } from './errors';

export const EXPORT_FAILED = '导出失败。';
export const EXPORT_DIALOG_TITLE = '选择导出笔记的文件夹';
/** Browser-storage key of the folder the last export went to; the dialog starts there next time. */
export const EXPORT_FOLDER_KEY = 'quillmere.export-folder.v1';

function lastExportFolder(): string | undefined {
  try {
    return localStorage.getItem(EXPORT_FOLDER_KEY) || undefined;
  } catch {
    return undefined;
  }
}

function rememberExportFolder(folder: string) {
  try {
    localStorage.setItem(EXPORT_FOLDER_KEY, folder);
  } catch {
    // Next time the dialog starts in the home folder instead.
  }
}

export interface ExportState {
  busy: boolean;
  /** The last export's outcome for the panel, or null. */
  message: string | null;
  failed: boolean;
  start(): void;
}

export interface ExportConflict {
  /** A file of the last export changed since, left as it is. */
  file: string;
  /** Where the new version was written instead. */
  written: string;
}

export interface ExportAnswer {
  notes: number;
  pictures: number;
  missingPictures: string[];
  refusedPictures?: string[];
  removed?: number;
  conflicts?: ExportConflict[];
}

const isStringList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((item) => typeof item === 'string');

function isExportAnswer(value: unknown): value is ExportAnswer {
  if (typeof value !== 'object' || value === null) return false;
  const answer = value as Record<string, unknown>;
  return (
    typeof answer.notes === 'number' &&
    typeof answer.pictures === 'number' &&
    isStringList(answer.missingPictures) &&
    (answer.refusedPictures === undefined || isStringList(answer.refusedPictures)) &&
    (answer.removed === undefined || typeof answer.removed === 'number') &&
    (answer.conflicts === undefined ||
      (Array.isArray(answer.conflicts) &&
        answer.conflicts.every(
          (item: unknown) =>
            typeof item === 'object' &&
            item !== null &&
            typeof (item as Record<string, unknown>).file === 'string' &&
            typeof (item as Record<string, unknown>).written === 'string',
        )))
  );
}

/** At most this many changed files are named; the rest are counted. */
const NAMED_CONFLICTS = 3;

/** What the panel says after an export into `folder`. */
export function exportDoneText(answer: ExportAnswer, folder: string): string {
  const missing = answer.missingPictures.length;
  const refused = answer.refusedPictures?.length ?? 0;
  const removed = answer.removed ?? 0;
  const conflicts = answer.conflicts ?? [];
  let text =
    `已导出 ${answer.notes} 条笔记和 ${answer.pictures} 张图片到 ${folder}` +
    (missing > 0 ? `（${missing} 张图片的文件已不存在，未导出）` : '') +
    (refused > 0 ? `（${refused} 张图片不是图片文件夹中的普通文件，未导出）` : '') +
    '。';
  if (removed > 0) text += `已删除 ${removed} 个不再需要的旧导出文件。`;
  if (conflicts.length > 0) {
    const named = conflicts
      .slice(0, NAMED_CONFLICTS)
      .map(({ file, written }) => `${file} → ${written}`)
      .join('，');
    const more = conflicts.length > NAMED_CONFLICTS ? ` 等 ${conflicts.length} 个文件` : '';
    text += `上次导出后被改动的文件未覆盖，新版本另存为：${named}${more}。`;
  }
  return text;
}

/**
 * `flush` saves the open note (false when that failed: the export then does
 * not start, so that it never misses what the user sees); `shown` is called
 * when the outcome is known, to bring the panel that shows it back.
 */
export function useExport(flush: () => Promise<boolean>, shown: () => void): ExportState {
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ message: string; failed: boolean } | null>(null);
  const running = useRef(false);

  const start = () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setOutcome(null);
    const finish = (message: string | null, failed: boolean) => {
      running.current = false;
      setBusy(false);
      if (message === null) return;
      setOutcome({ message, failed });
      shown();
    };
    (async () => {
      if (!(await flush())) return finish(`${EXPORT_FAILED}当前笔记没能保存，请稍后再试。`, true);
      const folder = await openFolderDialog({ title: EXPORT_DIALOG_TITLE, defaultPath: lastExportFolder() });
      if (folder === null) return finish(null, false);
      const answer = await invoke('export_notes', { targetPath: folder });
      if (!isExportAnswer(answer)) throw 'export_notes answered something that is not an export report';
      rememberExportFolder(folder);
      finish(exportDoneText(answer, folder), false);
    })().catch((error: unknown) => {
      console.error(EXPORT_FAILED, error);
      const text = failureText(error, EXPORT_FAILED);
      finish(typeof error === 'string' && error ? `${EXPORT_FAILED}${error}` : text, true);
    });
  };

  return { busy, message: outcome?.message ?? null, failed: outcome?.failed ?? false, start };
}
