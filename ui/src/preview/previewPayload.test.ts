// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { Note } from '../native/commands';
import { formatNoteTime } from '../shared/noteText';
import { buildPreviewPayload } from './previewPayload';

const note = (id: number, title: string, content: string): Note => ({
  id,
  title,
  content,
  createdAt: '2024-03-05T01:07:00+00:00',
  updatedAt: '2024-03-06T10:30:00+00:00',
});

describe('buildPreviewPayload', () => {
  it.each([
    ['a trimmed title', note(7, '  周会  ', '<p>议程 <a href="https://x.test">链接</a></p>'), '周会', '议程 链接'],
    ['the plain text for a blank title', note(7, '   ', '<p>只有正文</p>'), '只有正文', '只有正文'],
    ['"未命名笔记" when both are blank', note(7, '', '<p></p>'), '未命名笔记', ''],
  ])('uses %s', (_case, source, title, content) => {
    expect(buildPreviewPayload(source, new Map([[7, 2]]), 'dark')).toEqual({
      noteId: 7,
      noteLabel: '笔记2',
      title,
      content,
      createdAt: formatNoteTime(source.createdAt),
      updatedAt: formatNoteTime(source.updatedAt),
      theme: 'dark',
    });
  });

  it('labels a note without a sequence number by its id', () => {
    expect(buildPreviewPayload(note(41, 't', ''), new Map(), 'light').noteLabel).toBe('笔记41');
  });
});
