import { describe, expect, it } from 'vitest';
import { exportDoneText, type ExportAnswer } from './useExport';

const base: ExportAnswer = { notes: 3, pictures: 1, missingPictures: [] };

describe('exportDoneText', () => {
  it.each<[string, ExportAnswer, string]>([
    ['a first export', base, '已导出 3 条笔记和 1 张图片到 /x/导出。'],
    [
      'pictures without a file and refused pictures are counted',
      { ...base, missingPictures: ['a.png'], refusedPictures: ['b.png', 'c.png'] },
      '已导出 3 条笔记和 1 张图片到 /x/导出（1 张图片的文件已不存在，未导出）（2 张图片不是图片文件夹中的普通文件，未导出）。',
    ],
    [
      'a re-export that removed files and kept a changed one',
      { ...base, removed: 2, conflicts: [{ file: '计划.md', written: '计划 (2).md' }] },
      '已导出 3 条笔记和 1 张图片到 /x/导出。已删除 2 个不再需要的旧导出文件。' +
        '上次导出后被改动的文件未覆盖，新版本另存为：计划.md → 计划 (2).md。',
    ],
    [
      'many changed files: three named, all counted',
      {
        ...base,
        removed: 0,
        conflicts: ['a', 'b', 'c', 'd'].map((name) => ({ file: `${name}.md`, written: `${name} (2).md` })),
      },
      '已导出 3 条笔记和 1 张图片到 /x/导出。上次导出后被改动的文件未覆盖，新版本另存为：' +
        'a.md → a (2).md，b.md → b (2).md，c.md → c (2).md 等 4 个文件。',
    ],
  ])('%s', (_what, answer, text) => {
    expect(exportDoneText(answer, '/x/导出')).toBe(text);
  });
});
