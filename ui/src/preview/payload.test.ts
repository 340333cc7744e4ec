import { describe, expect, it } from 'vitest';
import { notePreviewPayloadText, parseNotePreviewPayload, type NotePreviewPayload } from './payload';

const payload: NotePreviewPayload = {
  noteId: 7,
  noteLabel: '笔记3',
  title: '周报',
  content: '  第一段 [图片] 第二段  ',
  createdAt: '2024/03/05  09:07',
  updatedAt: '2024/03/06  18:30',
  theme: 'dark',
};

describe('notePreviewPayloadText', () => {
  it('writes the members in a fixed order whatever order the object has', () => {
    const shuffled = {
      theme: payload.theme,
      content: payload.content,
      noteId: payload.noteId,
      updatedAt: payload.updatedAt,
      title: payload.title,
      createdAt: payload.createdAt,
      noteLabel: payload.noteLabel,
    };
    const text = notePreviewPayloadText(shuffled);
    expect(text).toBe(notePreviewPayloadText(payload));
    expect(Object.keys(JSON.parse(text))).toEqual([
      'noteId',
      'noteLabel',
      'title',
      'content',
      'createdAt',
      'updatedAt',
      'theme',
    ]);
  });

  it('changes with any member, so a new theme or label counts as a new payload', () => {
    const base = notePreviewPayloadText(payload);
    expect(notePreviewPayloadText({ ...payload, theme: 'light' })).not.toBe(base);
    expect(notePreviewPayloadText({ ...payload, noteLabel: '笔记2' })).not.toBe(base);
  });
});

describe('parseNotePreviewPayload', () => {
  it('reads back what was written, text untrimmed', () => {
    expect(parseNotePreviewPayload(notePreviewPayloadText(payload))).toEqual(payload);
  });

  it.each([
    ['no stored text', null],
    ['invalid JSON', '{"noteId": 7,'],
    ['an empty text', ''],
    ['JSON null', 'null'],
    ['a number', '42'],
    ['a string', '"笔记"'],
    ['an array', '[1, 2]'],
  ])('gives no payload for %s', (_name, stored) => {
    expect(parseNotePreviewPayload(stored)).toBeNull();
  });

  it('reads members of the wrong type as empty and unknown themes as light', () => {
    expect(parseNotePreviewPayload('{"noteId":"7","title":3,"content":null,"theme":"blue","extra":1}')).toEqual({
      noteId: 0,
      noteLabel: '',
      title: '',
      content: '',
      createdAt: '',
      updatedAt: '',
      theme: 'light',
    });
  });
});
