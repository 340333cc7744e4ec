import { describe, expect, it } from 'vitest';
import type { SyncStatus } from '../../native/commands';
import { exchangeTime, expectSyncStatus, readNotesSynced, revivedMessage, statusRows } from './syncText';

const status: SyncStatus = {
  enabled: true,
  folder: '/home/me/Sync',
  deviceName: '书房电脑',
  deviceId: 'ab'.repeat(16),
  lastExchange: new Date(2026, 0, 5, 7, 3).getTime(),
  otherDevices: 2,
  lastError: null,
  engineDetected: true,
};

describe('status rows', () => {
  it('names the folder, the machine, the last exchange and the other machines, and the error only when there is one', () => {
    expect(statusRows(status)).toEqual([
      ['文件夹', '/home/me/Sync'],
      ['本机名称', '书房电脑'],
      ['上次同步', '2026-01-05 07:03'],
      ['其他设备', '2 台'],
    ]);
    const fresh = { ...status, folder: null, lastExchange: null, otherDevices: 0, lastError: '无法写入同步文件夹' };
    expect(statusRows(fresh)).toEqual([
      ['文件夹', '未设置'],
      ['本机名称', '书房电脑'],
      ['上次同步', '尚未同步'],
      ['其他设备', '尚未发现'],
      ['最近错误', '无法写入同步文件夹'],
    ]);
  });

  it.each([
    [null, '尚未同步'],
    [Number.NaN, '尚未同步'],
    [new Date(2026, 11, 31, 23, 59, 59).getTime(), '2026-12-31 23:59'],
  ])('exchange time of %s is %s', (ms, text) => {
    expect(exchangeTime(ms)).toBe(text);
  });
});

describe('checks on what the program sends', () => {
  it('takes a whole status and refuses one with a missing or mistyped field', () => {
    expect(expectSyncStatus(status, 'get_sync_status')).toBe(status);
    for (const broken of [
      null,
      [],
      { ...status, enabled: 'yes' },
      { ...status, folder: 3 },
      { ...status, otherDevices: undefined },
    ]) {
      expect(() => expectSyncStatus(broken, 'get_sync_status')).toThrow(
        'get_sync_status answered something that is not a sync status',
      );
    }
  });

  it.each([
    [
      { changed: [1, 2], deleted: [3], revived: [] },
      { changed: [1, 2], deleted: [3], revived: [] },
    ],
    [{ changed: [4] }, { changed: [4], deleted: [], revived: [] }],
    [{ changed: ['4'] }, null],
    [{ changed: [1.5] }, null],
    [{ revived: 'all' }, null],
    [null, null],
    ['notes', null],
  ])('the event payload %j reads as %j', (payload, read) => {
    expect(readNotesSynced(payload)).toEqual(read);
  });
});

describe('revived notes', () => {
  it.each([
    [['周报'], '笔记「周报」在另一台设备上被修改，已恢复。'],
    [['  '], '笔记「无标题」在另一台设备上被修改，已恢复。'],
    [['甲', '乙'], '笔记「甲」、「乙」在另一台设备上被修改，已恢复。'],
    [['一', '二', '三', '四'], '笔记「一」、「二」、「三」等 4 条在另一台设备上被修改，已恢复。'],
  ])('%j', (titles, text) => {
    expect(revivedMessage(titles)).toBe(text);
  });
});
