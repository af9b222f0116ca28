// The page's side of the desktop's attention: tells the host when an
// incoming call starts and stops ringing (and whether the caller gave up)
// and when new voicemail waits, and carries out what the user chose in a notification, exactly as the
// screens' own buttons would.  The host decides what the desktop shows; a
// caller in the address book is named as the contacts name them.

import { dialableNumber } from '../account/links.js';

const warn = (what) => (e) => console.warn(`[attention] ${what}:`, e);

/**
 * calls: the page's call list; attention: ZX.attention; listen: ZX.listen;
 * open: the router's open(name, params); contacts: the address book.
 */
export function watchAttention({ calls, attention, listen, open, contacts }) {
  // Incoming calls the host has been told ring, with what was last known of
  // each (a call gone while still ringing and not declined was given up by
  // its caller) and the telling: the caller's name is looked up first, and
  // the word that it stopped always comes after.
  const ringing = new Map(); // id -> { last, told }

  async function tellRinging(record) {
    const contact = await contacts.find(record.remote);
    await attention.callRinging(record.id, (contact && contact.name) || record.display, record.remote).catch(warn('call ringing'));
  }

  calls.subscribe(() => {
    const list = calls.list();
    for (const record of list) {
      if (record.state !== 'ringing' || record.declined || ringing.has(record.id)) continue;
      ringing.set(record.id, { last: record, told: tellRinging(record) });
    }
    for (const [id, { last, told }] of ringing) {
      const now = list.find((r) => r.id === id);
      if (now && now.state === 'ringing' && !now.declined) continue;
      ringing.delete(id);
      const missed = !now && last.state === 'ringing' && !last.declined;
      told.then(() => attention.callStoppedRinging(id, missed)).catch(warn('call stopped ringing'));
    }
  });

  // A call that needs its screen keeps it: a notification's other actions
  // only bring the window forward then.
  const free = () => !calls.screen();

  const actions = {
    accept: ({ call }) => calls.accept(call).catch(warn('accept error')),
    decline: ({ call }) =>
      calls.decline(call).catch((e) => {
        warn('decline error')(e);
        if (!calls.screen()) open('dialpad');
      }),
    'open-thread': ({ peer }) => {
      if (free() && peer) open('chat-thread', { peer: String(peer) });
    },
    'show-history': () => {
      if (free()) open('history');
    },
    'show-dialpad': () => {
      if (free()) open('dialpad');
    },
    'call-back': ({ number: remote }) => {
      const number = dialableNumber(remote);
      if (free() && number) open('dialpad', { number, call: true });
    },
  };

  listen('attention://action', (delivery) => {
    const payload = delivery && delivery.payload;
    const act = payload && Object.hasOwn(actions, payload.action) ? actions[payload.action] : null;
    if (act) act(payload);
  });
}

/**
 * Tells the host of new voicemail: a notification each time the count
 * rises (none when it falls or stays, nor while the user is not to be
 * disturbed), withdrawn once none waits.  voicemail: the page's mailbox;
 * attention: ZX.attention; quiet(): whether not to disturb.
 */
export function watchVoicemail({ voicemail, attention, quiet = () => false }) {
  voicemail.subscribe((count, previous) => {
    if (count > previous && !quiet()) attention.voicemailWaiting(count).catch(warn('voicemail waiting'));
    else if (count === 0 && previous > 0) attention.voicemailHeard().catch(warn('voicemail heard'));
  });
}

/**
 * A received message: the host tells the user unless its conversation is
 * shown in the window (the screen reader reads it out then, by `shown`), or
 * the user is not to be disturbed.  message: { peer, text }; onScreen:
 * whether its conversation is the one shown; quiet(): whether not to disturb.
 */
export function messageArrived({ message, onScreen, attention, quiet = () => false, shown = () => {} }) {
  if (onScreen) shown(message);
  if (quiet()) return;
  attention.messageReceived(message.peer, message.text, onScreen)
    .catch((e) => console.warn('[chats] attention failed:', e));
}
