// The page's side of the bridge: how each form of the program's reply comes out.
import { afterEach, describe, expect, it } from 'vitest';
import { send } from './bridge';

const globals = globalThis as { window?: unknown };

function programReplies(reply: unknown) {
  globals.window = { webkit: { messageHandlers: { quillmere: { postMessage: async () => reply } } } };
}

afterEach(() => {
  delete globals.window;
});

describe('send', () => {
  const message = { kind: 'command', name: 'list_notes', args: {} } as const;

  it.each([
    [{ ok: true, value: [{ id: 1 }] }, [{ id: 1 }]],
    [{ ok: true, value: null }, null],
    // A large answer comes as its text.
    [{ ok: true, valueJson: '[{"id":1,"title":"长"}]' }, [{ id: 1, title: '长' }]],
    [{ ok: true, valueJson: 'null' }, null],
  ])('resolves %j with its value', async (reply, value) => {
    programReplies(reply);
    await expect(send(message)).resolves.toEqual(value);
  });

  it.each([
    [{ ok: false, error: 'disk I/O error' }, 'disk I/O error'],
    [{ ok: true, valueJson: '[{"id":1' }, 'The program sent a reply the page cannot read.'],
    [{ value: 1 }, 'The program sent a reply the page cannot read.'],
    [null, 'The program sent a reply the page cannot read.'],
  ])('rejects %j with a message', async (reply, error) => {
    programReplies(reply);
    await expect(send(message)).rejects.toBe(error);
  });
});
