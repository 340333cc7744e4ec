// The one road from a page to the native program.
//
// A page posts { kind, name, args } to the script message handler "quillmere";
// the program replies { ok: true, value } or { ok: false, error }. A failure
// rejects with the bare message string, as the program wrote it.

/** What the page posts to the program. */
export interface BridgeMessage {
  kind: 'command' | 'shell';
  name: string;
  args: Record<string, unknown>;
}

/**
 * What the program answers. A large value (the whole note list) comes as its
 * JSON text in `valueJson`, which the page parses faster than the program
 * could hand the value over built.
 */
export type BridgeReply = { ok: true; value: unknown } | { ok: true; valueJson: string } | { ok: false; error: string };

interface MessageHandler {
  postMessage(message: BridgeMessage): Promise<BridgeReply>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    /** Called by the program to deliver an event between windows. */
    __quillmereDispatch?: (event: string, payload: unknown) => void;
  }
}

const HANDLER = 'quillmere';

function handler(): MessageHandler {
  const h = window.webkit?.messageHandlers?.[HANDLER];
  if (!h) throw new Error('The native bridge is missing: this page must run inside Quillmere.');
  return h;
}

/** Sends one message and resolves with its value; rejects with the bare message text. */
export async function send(message: BridgeMessage): Promise<unknown> {
  let reply: BridgeReply;
  try {
    reply = await handler().postMessage(message);
  } catch (error) {
    throw typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  }
  if (reply && typeof reply === 'object' && 'ok' in reply) {
    if (!reply.ok) throw reply.error;
    if ('valueJson' in reply) {
      try {
        return JSON.parse(reply.valueJson);
      } catch {
        throw 'The program sent a reply the page cannot read.';
      }
    }
    return reply.value;
  }
  throw 'The program sent a reply the page cannot read.';
}

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();

function installDispatcher() {
  if (window.__quillmereDispatch) return;
  window.__quillmereDispatch = (event, payload) => {
    for (const listener of [...(listeners.get(event) ?? [])]) {
      try {
        listener(payload);
      } catch (error) {
        console.error(`listener for ${event} failed`, error);
      }
    }
  };
}

/** Subscribes to an event between windows; resolves with the unsubscribe function. */
export async function listen(event: string, listener: Listener): Promise<() => void> {
  installDispatcher();
  await send({ kind: 'shell', name: 'event.listen', args: { event } });
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(listener);
  return () => {
    set.delete(listener);
    void send({ kind: 'shell', name: 'event.unlisten', args: { event } }).catch(() => {});
  };
}
