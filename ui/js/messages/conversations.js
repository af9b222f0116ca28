// The conversations as the page meets them.  The host keeps them (chats.db
// behind a narrow table of requests, without bound); this owner is its one
// user.  It holds what the screens show (the list, the open thread's newest
// page), takes in the engine's message events, sends the user's messages, and
// writes each change to the host at once, in order.  A write the host refuses
// is kept here and marked "Not saved: …" on its message.  Nothing here
// touches the document, so the rules run under node as well.

// The text older builds kept in local storage: read once into the host's
// store and left as it is (an older build still reads it).
export const OLD_STORE_KEY = 'zx_chats_v1';
// Messages of a thread read at a time, and conversations of the list (the
// most the host answers at once: a conversation not read is met only beyond
// that many).
export const THREAD_PAGE = 200;
export const LIST_PAGE = 10000;

const text = (value) => (value === undefined || value === null ? '' : String(value));
const reason = (e) => text(e && e.message ? e.message : e) || 'unknown';

/**
 * request(name, args): the host's chats requests; sendMessage(peer, text):
 * the engine's (resolves when sent, rejects when refused outright);
 * contactPeers(query): the numbers of the contacts the query names;
 * storage: where older builds kept the conversations; now(): milliseconds.
 */
export function createConversations({
  request, sendMessage, contactPeers = async () => [], storage = null, now = () => Date.now(),
}) {
  let problem = ''; // the host's store cannot be used: the chats list says why
  const byPeer = new Map(); // peer -> { peer, lastText, timeMs, unread }
  let listed = LIST_PAGE; // how many of the list are read
  let more = false; // whether the list holds more than is read
  // The open thread: its peer, its newest messages (oldest first), whether
  // older ones remain.  A message is { id?, text, mine, timeMs, status?, notSaved? }.
  let thread = { peer: '', messages: [], more: false };
  const unsaved = new Map(); // peer -> messages the host refused, shown again on opening
  // The threads opened last, shown at once when opened again (then read afresh).
  const recent = new Map(); // peer -> thread
  const RECENT_THREADS = 8;
  const writes = new Set(); // host writes on their way
  const listeners = new Set();
  let ready = null;
  let reading = null; // the earlier page of the thread on its way

  const tell = () => listeners.forEach((fn) => fn());

  // Every write goes to the host at once; the host runs them in the order asked.
  function write(name, args) {
    const done = start().then(() => request(name, args));
    writes.add(done);
    const forget = () => writes.delete(done);
    done.then(forget, forget);
    return done;
  }

  async function takeInOldStore() {
    let old = null;
    try {
      old = storage ? storage.getItem(OLD_STORE_KEY) : null;
    } catch (e) {
      console.warn('[chats] the old conversations cannot be read:', e);
      return;
    }
    try {
      const taken = await request('chats_migrate', { text: old || '' });
      if (taken.conversations) {
        console.info(`[chats] took in ${taken.conversations} conversations, ${taken.messages} messages`);
      }
    } catch (e) {
      console.warn('[chats] the old conversations were not taken in:', e);
    }
  }

  async function readList() {
    const rows = [];
    for (let offset = 0; offset < listed; offset += LIST_PAGE) {
      const page = await request('chats_list', { limit: LIST_PAGE, offset });
      rows.push(...page);
      if (page.length < LIST_PAGE) break;
    }
    more = rows.length >= listed;
    const refused = [...unsaved.keys()].map((peer) => byPeer.get(peer)).filter(Boolean);
    byPeer.clear();
    for (const row of rows) byPeer.set(row.peer, row);
    // A conversation whose messages the host refused stays listed.
    for (const record of refused) if (!byPeer.has(record.peer)) byPeer.set(record.peer, record);
  }

  function start() {
    if (ready) return ready;
    ready = (async () => {
      try {
        const status = await request('chats_status', {});
        if (!status.available) {
          problem = status.problem;
          console.warn('[chats]', problem);
          return;
        }
        if (!status.migrated) await takeInOldStore();
        await readList();
      } catch (e) {
        problem = reason(e);
        console.warn('[chats] conversations unavailable:', e);
      }
      tell();
    })();
    return ready;
  }

  // The conversation's record here, made when new.
  function summary(peer) {
    let record = byPeer.get(peer);
    if (!record) {
      record = { peer, lastText: '', timeMs: now(), unread: 0 };
      byPeer.set(peer, record);
    }
    return record;
  }

  // Appends `message` to its conversation, here and on the host.  Answers the
  // host's write: its message id, or the refusal, which marks the message.
  function append(peer, message, unread) {
    const nowMs = now();
    const record = summary(peer);
    record.lastText = message.text;
    record.timeMs = nowMs;
    if (unread) record.unread = (Number(record.unread) || 0) + 1;
    if (thread.peer === peer) thread.messages.push(message);
    else if (recent.has(peer)) recent.get(peer).messages.push(message);
    tell();
    const args = { peer, text: message.text, mine: message.mine, timeMs: message.timeMs, nowMs, unread };
    if (message.status) args.status = message.status;
    const stored = write('chats_add', args).then(
      (answer) => {
        message.id = answer.id;
        return answer.id;
      },
      (e) => {
        message.notSaved = reason(e);
        if (!unsaved.has(peer)) unsaved.set(peer, []);
        unsaved.get(peer).push(message);
        console.warn('[chats] a message was not saved:', e);
        tell();
        return null;
      });
    message.stored = stored;
    return stored;
  }

  // Own messages still being sent, oldest first: their outcome comes as an event.
  const sending = [];

  function settle(message, status) {
    const at = sending.indexOf(message);
    if (at >= 0) sending.splice(at, 1);
    message.status = status;
    tell();
    message.stored.then((id) => {
      if (id !== null) write('chats_settle', { id, status }).catch((e) => console.warn('[chats] settle failed:', e));
    });
  }

  function remember(shown) {
    recent.delete(shown.peer);
    recent.set(shown.peer, shown);
    if (recent.size > RECENT_THREADS) recent.delete(recent.keys().next().value);
  }

  // Shows `peer` at once; its messages follow once read.
  async function openThread(peer) {
    const kept = recent.get(peer);
    thread = kept ? { ...kept, messages: [...kept.messages] } : { peer, messages: [], more: false };
    const known = byPeer.has(peer);
    const record = summary(peer);
    record.unread = 0;
    tell();
    // What arrives while the page is read is added after it.
    const shown = thread;
    try {
      await start();
      const opened = await write('chats_open', { peer, nowMs: now() });
      // A conversation not read yet is as the host has it, unless a message came meanwhile.
      if (!known && opened && record.lastText === '') Object.assign(record, opened, { unread: 0 });
      const page = await request('chats_thread', { peer, limit: THREAD_PAGE });
      if (thread !== shown) return;
      const arrived = shown.messages.filter((m) => m.id === undefined && !m.notSaved);
      const refused = unsaved.get(peer) || [];
      thread = { peer, messages: [...page.messages, ...refused, ...arrived], more: page.more };
      remember(thread);
    } catch (e) {
      console.warn('[chats] the thread cannot be read:', e);
    }
    tell();
  }

  return {
    start,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** "" while the host keeps the conversations; otherwise why not. */
    problem: () => problem,
    /** The conversations read, newest activity first, and whether more remain. */
    conversations() {
      return [...byPeer.values()].sort((a, b) => (Number(b.timeMs) || 0) - (Number(a.timeMs) || 0));
    },
    hasMore: () => more,
    async showMore() {
      await start();
      listed += LIST_PAGE;
      await readList().catch((e) => console.warn('[chats] the list cannot be read:', e));
      tell();
    },
    conversation: (peer) => byPeer.get(peer) || null,
    /** The open thread: { peer, messages, more }. */
    thread: () => thread,
    openPeer: () => thread.peer,
    // The thread shows `peer`: its conversation exists, is read, and stays
    // read while it is open.
    open: (peer) => openThread(text(peer)),
    close() {
      thread = { peer: '', messages: [], more: false };
    },
    /** Reads the page of messages before those shown (one read at a time). */
    showEarlier() {
      const shown = thread;
      const oldest = shown.messages.find((m) => m.id !== undefined);
      if (reading || !shown.more || !oldest) return reading;
      reading = request('chats_thread', { peer: shown.peer, limit: THREAD_PAGE, before: oldest.id })
        .then((page) => {
          if (thread !== shown) return;
          thread = { ...shown, messages: [...page.messages, ...shown.messages], more: page.more };
          tell();
        })
        .catch((e) => console.warn('[chats] earlier messages cannot be read:', e))
        .finally(() => { reading = null; });
      return reading;
    },
    markRead(peer) {
      const record = byPeer.get(peer);
      if (record && record.unread !== 0) {
        record.unread = 0;
        tell();
        write('chats_read', { peer }).catch((e) => console.warn('[chats] read mark failed:', e));
      }
    },
    /**
     * Takes a received message (the engine's MessageReceived: peer, text,
     * time in seconds); answers { peer, text }, or null without a peer.
     */
    receive(payload) {
      const peer = text(payload && payload.peer);
      if (!peer) return null;
      const body = text(payload.text);
      const seconds = Number(payload.time);
      append(peer, { text: body, mine: false, timeMs: seconds ? seconds * 1000 : now() }, peer !== thread.peer);
      return { peer, text: body };
    },
    /** The user sends `input` in the open thread: shown at once, "sending" until its outcome. */
    send(input) {
      const body = text(input).trim();
      const peer = thread.peer;
      if (!body || !peer) return null;
      const message = { text: body, mine: true, timeMs: now(), status: 'sending' };
      sending.push(message);
      append(peer, message, false);
      message.peer = peer;
      Promise.resolve()
        .then(() => sendMessage(peer, body))
        .catch((e) => {
          console.warn('[chat-thread] sendMessage failed:', e);
          // No outcome event follows a refusal before sending.
          if (message.status === 'sending') settle(message, 'failed');
        });
      return message;
    },
    /** Takes the outcome of an own message: MessageSent or MessageFailed. */
    outcome(payload) {
      const peer = text(payload && payload.peer);
      const body = text(payload && payload.text);
      const message = sending.find((m) => m.peer === peer && m.text === body);
      if (!message) return false;
      settle(message, payload.type === 'MessageSent' ? 'sent' : 'failed');
      return true;
    },
    /** Conversations whose peer, contact name or any message holds `query`. */
    async search(query) {
      const wanted = text(query).trim();
      if (!wanted) return [];
      await start();
      const peers = await contactPeers(wanted).catch(() => []);
      return request('chats_search', { query: wanted, peers: peers.slice(0, 500), limit: 500 });
    },
    /** Resolves once every write asked so far is answered. */
    settled: () => Promise.allSettled([...writes]),
  };
}
