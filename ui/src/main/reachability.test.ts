import { describe, expect, it } from 'vitest';
import type { Reachability } from '../native/commands';
import { readReachability, reachabilityWords } from './reachability';

const base: Reachability = {
  tray: '',
  shortcut: 'Ctrl + Alt + G',
  shortcutWorks: false,
  wayland: false,
  relaunch: true,
  closing: 'hide',
};

describe('reachabilityWords', () => {
  it.each<[string, Partial<Reachability>, string, string]>([
    [
      'a tray host shows the icon',
      { tray: 'StatusNotifierItem', shortcutWorks: true },
      '全局呼出: Ctrl + Alt + G',
      '关闭窗口只会隐藏到托盘。',
    ],
    ['a tray but the key is taken', { tray: 'XEmbed' }, '全局快捷键 Ctrl + Alt + G 不可用', '关闭窗口只会隐藏到托盘。'],
    [
      'no tray, a working shortcut',
      { shortcutWorks: true },
      '全局呼出: Ctrl + Alt + G',
      '关闭窗口只会隐藏窗口，按 Ctrl + Alt + G 可重新呼出。',
    ],
    [
      'neither: closing minimises',
      { closing: 'minimize' },
      '全局快捷键 Ctrl + Alt + G 不可用',
      '关闭窗口只会将其最小化。',
    ],
    [
      'neither and no minimising (sway): a later launch brings it back',
      { wayland: true },
      '全局呼出: 在系统快捷键设置中绑定 quillmere --toggle',
      '关闭窗口只会隐藏窗口，再次启动 Quillmere 或运行 quillmere --toggle 可重新打开。',
    ],
    [
      'Wayland with the portal bound: the key is global',
      { wayland: true, shortcutWorks: true },
      '全局呼出: Ctrl + Alt + G',
      '关闭窗口只会隐藏窗口，按 Ctrl + Alt + G 可重新呼出。',
    ],
    [
      'nothing at all: closing ends the program',
      { relaunch: false, closing: 'quit' },
      '全局快捷键 Ctrl + Alt + G 不可用',
      '关闭窗口会退出 Quillmere，内容会先保存。',
    ],
  ])('%s', (_name, change, hint, closing) => {
    expect(reachabilityWords({ ...base, ...change }, 'Ctrl + Alt + G')).toEqual({ hint, closing });
  });

  it('names the program’s key, and before any answer the fallback key with the tray sentence', () => {
    expect(reachabilityWords({ ...base, shortcut: 'Command + Option + G', shortcutWorks: true }, 'x').hint).toBe(
      '全局呼出: Command + Option + G',
    );
    expect(reachabilityWords(null, 'Command + Option + G')).toEqual({
      hint: '全局呼出: Command + Option + G',
      closing: '关闭窗口只会隐藏到托盘。',
    });
  });
});

describe('readReachability', () => {
  it('keeps a well-formed answer and drops extra members', () => {
    expect(readReachability({ ...base, extra: 1 })).toEqual(base);
  });

  it.each([
    null,
    'hide',
    [],
    { ...base, closing: 'close' },
    { ...base, tray: null },
    { ...base, shortcutWorks: 'yes' },
  ])('refuses %j', (value) => {
    expect(readReachability(value)).toBeNull();
  });
});
