// Page helpers shared by the screens: escaping, initials, the time formats
// and the chat store.  Nothing here touches the document when the module is
// imported, so the rules run under node as well.

// ---------------------------------------------------------------- markup

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// For the rare markup string that carries data; created nodes and
// textContent are preferred.
export function escapeHtml(value) {
  return String(value === undefined || value === null ? '' : value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// Builds an element: `props` are assigned as properties (`className`,
// `textContent`, `title`, ...) except `dataset` and `style`, which are merged;
// children are nodes or texts (texts become text nodes, never markup).
export function el(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'dataset' || key === 'style') Object.assign(node[key], value);
    else node[key] = value;
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child);
  }
  return node;
}

// Two upper-case letters or digits of a peer, "#" when it has none.
export function initials(peer) {
  const kept = String(peer || '?').replace(/[^A-Za-z0-9]/g, '').slice(0, 2).toUpperCase();
  return kept || '#';
}

// ---------------------------------------------------------------- times

const MINUTE = 60000;
const HOUR = 3600000;
const DAY = 86400000;
const DASH = '\u2014';

// A call's connected seconds: "45s", "1m 0s", "62m 5s"; "—" for none.
export function formatDuration(seconds) {
  const s = Math.floor(Number(seconds));
  if (!Number.isFinite(s) || s < 1) return DASH;
  const m = Math.floor(s / 60);
  const r = s % 60;
  return m === 0 ? `${r}s` : `${m}m ${r}s`;
}

// When a call was stored (`timestamp` in whole seconds), relative to `nowMs`;
// empty for a missing or zero timestamp.
export function relativeDate(timestamp, nowMs = Date.now(), locale = undefined) {
  const t = Number(timestamp);
  if (!t || !Number.isFinite(t)) return '';
  const moment = t * 1000;
  const d = nowMs - moment;
  if (d < MINUTE) return 'Just now';
  if (d < HOUR) return `${Math.floor(d / MINUTE)}m ago`;
  if (d < DAY) return `${Math.floor(d / HOUR)}h ago`;
  if (d < 2 * DAY) return 'Yesterday';
  return new Date(moment).toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}

const two = (n) => String(n).padStart(2, '0');

// Whole seconds from `timeMs` to `nowMs`, or null for a time that is no number.
function ageSeconds(timeMs, nowMs) {
  const t = Number(timeMs);
  if (!Number.isFinite(t)) return null;
  return Math.floor((nowMs - t) / 1000);
}

// The chats list's time: "now", "5m", "3h", else day/month ("04/03").
export function listTime(timeMs, nowMs = Date.now()) {
  const d = ageSeconds(timeMs, nowMs);
  if (d === null) return '';
  if (d < 60) return 'now';
  if (d < 3600) return `${Math.floor(d / 60)}m`;
  if (d < 86400) return `${Math.floor(d / 3600)}h`;
  const date = new Date(Number(timeMs));
  return `${two(date.getDate())}/${two(date.getMonth() + 1)}`;
}

// A bubble's time: "now", "5m", else the time of day ("09:05").
export function threadTime(timeMs, nowMs = Date.now()) {
  const d = ageSeconds(timeMs, nowMs);
  if (d === null) return '';
  if (d < 60) return 'now';
  if (d < 3600) return `${Math.floor(d / 60)}m`;
  const date = new Date(Number(timeMs));
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function unreadLabel(count) {
  return count > 99 ? '99+' : String(count);
}

// ---------------------------------------------------------------- chat store
//
// One local storage entry maps each peer to its conversation
// { peer, lastText, timeMs, unread, messages: [{ text, mine, timeMs, status? }] }.
// Every change loads the store afresh, changes it and saves it whole
// (updateChats); no screen keeps a copy between events.  The store is a
// prototype-free object, so peers such as "constructor" or "__proto__" are
// ordinary keys.  Own messages carry `status`: "sending", "sent", "failed".

export const CHAT_STORE_KEY = 'zx_chats_v1';
// Newest messages kept per conversation, so that local storage never fills.
export const MAX_MESSAGES = 1000;

const storageOf = (storage) => storage || globalThis.localStorage;

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// Parses the stored text: { store } for a usable value (missing or "null"
// count as empty), { corrupt } with the reason otherwise.
function parseStore(raw) {
  if (raw === null || raw === undefined) return { store: Object.create(null) };
  let value;
  try {
    value = JSON.parse(raw);
  } catch (e) {
    return { corrupt: e };
  }
  if (value === null) return { store: Object.create(null) };
  if (!isRecord(value)) return { corrupt: new TypeError('not an object of conversations') };
  return { store: Object.assign(Object.create(null), value) };
}

// Keeps an unreadable stored value under a key of its own and removes it
// from the store's key.  Answers the key it was kept under, or null when it
// could not be kept (the value then stays where it is).
function setAside(storage, raw, reason, nowMs) {
  let key = `${CHAT_STORE_KEY}.corrupt.${nowMs}`;
  for (let n = 1; storage.getItem(key) !== null; n++) key = `${CHAT_STORE_KEY}.corrupt.${nowMs}.${n}`;
  try {
    storage.setItem(key, raw);
  } catch (e) {
    console.error(`[chats] stored conversations unreadable (${reason}) and could not be kept aside; left in place:`, e);
    return null;
  }
  storage.removeItem(CHAT_STORE_KEY);
  console.error(`[chats] stored conversations unreadable (${reason}); kept under "${key}", starting afresh`);
  return key;
}

export function loadChats(storage, nowMs = Date.now()) {
  const s = storageOf(storage);
  let raw;
  try {
    raw = s.getItem(CHAT_STORE_KEY);
  } catch (e) {
    console.warn('[chats] local storage unreadable:', e);
    return Object.create(null);
  }
  const parsed = parseStore(raw);
  if (parsed.corrupt) {
    setAside(s, raw, parsed.corrupt.message || parsed.corrupt, nowMs);
    return Object.create(null);
  }
  return parsed.store;
}

// Writes the whole store; answers whether it was written.  An unreadable
// value still under the key is kept aside first, or else left untouched.
export function saveChats(store, storage, nowMs = Date.now()) {
  const s = storageOf(storage);
  try {
    const raw = s.getItem(CHAT_STORE_KEY);
    const parsed = parseStore(raw);
    if (parsed.corrupt && setAside(s, raw, parsed.corrupt.message || parsed.corrupt, nowMs) === null) return false;
    s.setItem(CHAT_STORE_KEY, JSON.stringify(store));
    return true;
  } catch (e) {
    console.warn('[chats] saving conversations failed; the change is lost:', e);
    return false;
  }
}

// Load, change, save: `change(store)` runs on a fresh copy; its result is
// answered.
export function updateChats(change, storage, nowMs = Date.now()) {
  const store = loadChats(storage, nowMs);
  const result = change(store);
  saveChats(store, storage, nowMs);
  return result;
}

export function getConversation(store, peer) {
  const record = Object.hasOwn(store, peer) ? store[peer] : null;
  return isRecord(record) ? record : null;
}

export function ensureConversation(store, peer, nowMs = Date.now()) {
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
export function addMessage(store, peer, message, nowMs = Date.now()) {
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
