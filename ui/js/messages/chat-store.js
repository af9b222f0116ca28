// The conversations, owned by this module alone.  They live in local storage
// under zx_chats_v1 as one JSON object mapping each peer to
// { peer, lastText, timeMs, unread, messages: [{ text, mine, timeMs, status? }] }
// (own messages carry `status`: "sending", "sent" or "failed").  Other builds
// read and write that same text, so its form stays as it is.
//
// The store is read once and then held in memory: a change is written back
// after a short delay, together with every other change made meanwhile, and
// at once when the page goes away.  A flood of messages therefore costs one
// write every few hundred milliseconds, not one per message.  The stored text
// is bounded: each conversation keeps its newest MAX_MESSAGES, and the whole
// keeps the most recently active conversations that fit in MAX_STORE_CHARS.
// The store is a prototype-free object, so peers such as "constructor" or
// "__proto__" are ordinary keys.

export const CHAT_STORE_KEY = 'zx_chats_v1';
export const MAX_MESSAGES = 1000;
// Local storage gives an origin a few megabytes in all; stay well inside.
export const MAX_STORE_CHARS = 2_000_000;
export const SAVE_DELAY_MS = 250;

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// Parses the stored text: { store } for a usable value (missing or "null"
// count as empty), { corrupt } with the reason otherwise.
function parseStore(raw) {
  if (raw === null || raw === undefined) return { store: Object.create(null) };
  let value;
  try {
    value = JSON.parse(raw);
  } catch (e) {
    return { corrupt: e.message || String(e) };
  }
  if (value === null) return { store: Object.create(null) };
  if (!isRecord(value)) return { corrupt: 'not an object of conversations' };
  return { store: Object.assign(Object.create(null), value) };
}

// Keeps an unreadable stored value under a key of its own.  When even that
// fails (storage full), the value is given up so that later saves are not
// blocked for ever; either way the reason is logged.
function setAside(storage, raw, reason, nowMs) {
  let key = `${CHAT_STORE_KEY}.corrupt.${nowMs}`;
  for (let n = 1; storage.getItem(key) !== null; n++) key = `${CHAT_STORE_KEY}.corrupt.${nowMs}.${n}`;
  try {
    storage.setItem(key, raw);
    console.error(`[chats] stored conversations unreadable (${reason}); kept under "${key}", starting afresh`);
  } catch (e) {
    console.error(`[chats] stored conversations unreadable (${reason}) and could not be kept aside (${e}); they will be replaced`);
  }
  try {
    storage.removeItem(CHAT_STORE_KEY);
  } catch {}
}

export function getConversation(store, peer) {
  const record = Object.hasOwn(store, peer) ? store[peer] : null;
  return isRecord(record) ? record : null;
}

export function ensureConversation(store, peer, nowMs) {
  let record = getConversation(store, peer);
  if (!record) {
    record = { peer, lastText: '', timeMs: nowMs, unread: 0, messages: [] };
    store[peer] = record;
  }
  if (!Array.isArray(record.messages)) record.messages = [];
  return record;
}

// Appends a message, keeps the newest MAX_MESSAGES and makes it the
// conversation's last activity.
export function addMessage(store, peer, message, nowMs) {
  const record = ensureConversation(store, peer, nowMs);
  record.messages.push(message);
  if (record.messages.length > MAX_MESSAGES) record.messages.splice(0, record.messages.length - MAX_MESSAGES);
  record.lastText = message.text;
  record.timeMs = nowMs;
  return record;
}

// Marks the oldest own message to `peer` with `text` still being sent.
// Answers whether one was found.
export function settleMessage(store, peer, text, status) {
  const record = getConversation(store, peer);
  if (!record || !Array.isArray(record.messages)) return false;
  const message = record.messages.find((m) => isRecord(m) && m.mine && m.status === 'sending' && m.text === text);
  if (!message) return false;
  message.status = status;
  return true;
}

// Messages left "sending" by an earlier run of the page can get no outcome
// any more: their mark is dropped.
export function forgetPendingSends(store) {
  let changed = false;
  for (const peer of Object.keys(store)) {
    const record = getConversation(store, peer);
    if (!record || !Array.isArray(record.messages)) continue;
    for (const m of record.messages) {
      if (isRecord(m) && m.status === 'sending') {
        delete m.status;
        changed = true;
      }
    }
  }
  return changed;
}

// The conversations (copies named by their keys), newest activity first.
export function sortedConversations(store) {
  return Object.keys(store)
    .map((peer) => {
      const record = getConversation(store, peer);
      return record && { ...record, peer };
    })
    .filter(Boolean)
    .sort((a, b) => (Number(b.timeMs) || 0) - (Number(a.timeMs) || 0));
}

// The store's text within `maxChars`: whole conversations go, least recently
// active first; a single conversation still too big loses its oldest messages.
// Changes `store` to match what it answers.
export function boundedText(store, maxChars) {
  const dropped = [];
  let text = JSON.stringify(store);
  if (text.length <= maxChars) return { text, dropped };
  const oldestFirst = Object.keys(store)
    .sort((a, b) => (Number(store[a] && store[a].timeMs) || 0) - (Number(store[b] && store[b].timeMs) || 0));
  let size = text.length;
  while (size > maxChars && oldestFirst.length > 1) {
    const peer = oldestFirst.shift();
    // The entry's key, colon, value and comma.
    size -= JSON.stringify(peer).length + JSON.stringify(store[peer]).length + 2;
    delete store[peer];
    dropped.push(peer);
  }
  text = JSON.stringify(store);
  const last = getConversation(store, oldestFirst[0]);
  while (text.length > maxChars && last && last.messages.length > 0) {
    last.messages.splice(0, Math.max(1, Math.ceil(last.messages.length / 10)));
    text = JSON.stringify(store);
  }
  return { text, dropped };
}

/**
 * The chat store over `storage` (local storage by default).  Every method
 * works on the one copy in memory; `flush()` writes it now.  It takes in the
 * engine's message events itself; screens read what they render from here,
 * never keep a copy of their own, and follow changes with `subscribe`.
 */
export function createChatStore({
  storage = globalThis.localStorage,
  now = () => Date.now(),
  setTimer = (fn, ms) => setTimeout(fn, ms),
  clearTimer = (t) => clearTimeout(t),
  maxChars = MAX_STORE_CHARS,
  saveDelayMs = SAVE_DELAY_MS,
} = {}) {
  let store = null;
  let timer = null;
  let dirty = false;
  let openPeer = ''; // the conversation the thread shows: its messages arrive read
  const listeners = new Set();

  function load() {
    if (store) return store;
    let raw = null;
    try {
      raw = storage.getItem(CHAT_STORE_KEY);
    } catch (e) {
      console.warn('[chats] local storage unreadable:', e);
    }
    const parsed = parseStore(raw);
    if (parsed.corrupt) setAside(storage, raw, parsed.corrupt, now());
    store = parsed.store || Object.create(null);
    if (forgetPendingSends(store)) changed();
    return store;
  }

  function changed() {
    dirty = true;
    if (timer === null) timer = setTimer(flush, saveDelayMs);
    for (const listener of listeners) listener();
  }

  const text = (value) => (value === undefined || value === null ? '' : String(value));

  // Appends a message; `unread` counts it as not yet seen.
  function add(peer, message, { unread = false } = {}) {
    const record = addMessage(load(), peer, message, now());
    if (unread) record.unread = (Number(record.unread) || 0) + 1;
    changed();
    return record;
  }

  function settle(peer, body, status) {
    const found = settleMessage(load(), peer, body, status);
    if (found) changed();
    return found;
  }

  // Writes the store now if it has changed; answers whether it is written.
  function flush() {
    if (timer !== null) clearTimer(timer);
    timer = null;
    if (!dirty || !store) return !dirty;
    const { text, dropped } = boundedText(store, maxChars);
    if (dropped.length) console.warn(`[chats] ${dropped.length} oldest conversations dropped to keep the store within ${maxChars} characters`);
    try {
      storage.setItem(CHAT_STORE_KEY, text);
      dirty = false;
      return true;
    } catch (e) {
      // Kept in memory: the next change or flush tries again.
      console.warn('[chats] saving conversations failed:', e);
      return false;
    }
  }

  return {
    conversation(peer) {
      return getConversation(load(), peer);
    },
    conversations() {
      return sortedConversations(load());
    },
    // The thread shows `peer`: the conversation exists, is read, and stays
    // read while it is open.
    open(peer) {
      openPeer = peer;
      ensureConversation(load(), peer, now()).unread = 0;
      changed();
    },
    close() {
      openPeer = '';
    },
    openPeer: () => openPeer,
    /**
     * Takes a received message (the engine's MessageReceived: peer, text,
     * time in seconds); answers { peer, text }, or null without a peer.
     */
    receive(payload) {
      const peer = text(payload && payload.peer);
      if (!peer) return null;
      const body = text(payload.text);
      const seconds = Number(payload.time);
      add(peer, { text: body, mine: false, timeMs: seconds ? seconds * 1000 : now() }, { unread: peer !== openPeer });
      return { peer, text: body };
    },
    /** Takes the outcome of an own message: MessageSent or MessageFailed. */
    outcome(payload) {
      const status = payload && payload.type === 'MessageSent' ? 'sent' : 'failed';
      return settle(text(payload && payload.peer), text(payload && payload.text), status);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    markRead(peer) {
      const record = getConversation(load(), peer);
      if (record && record.unread !== 0) {
        record.unread = 0;
        changed();
      }
    },
    add,
    settle,
    flush,
  };
}

// The page's one store.  Written out before the page goes away: a reload or
// navigation, and the program ending (the host's "zx:before-quit").
let shared = null;
export function chatStore() {
  if (!shared) {
    shared = createChatStore();
    globalThis.addEventListener?.('pagehide', () => shared.flush());
    globalThis.document?.addEventListener('zx:before-quit', () => shared.flush());
    globalThis.document?.addEventListener('visibilitychange', () => {
      if (globalThis.document.visibilityState === 'hidden') shared.flush();
    });
  }
  return shared;
}
