// Busy lamps: whether the favourite contacts are free, ringing or on the
// phone, as the SIP service tells the engine.  This owner asks the engine to
// watch the favourites' numbers (each time the account is registered after
// being signed in or offline, again whenever the favourites change, and none
// once signed out), keeps each number's last state, and answers the lamp a
// screen shows for a number or a contact: null for one not watched, which
// has no lamp.  Numbers match by the dialable rule (js/account/links.js), so the
// "+1 555 0100" of a contact is the "+15550100" the engine reports.  Nothing
// here touches the document (the lamps are drawn by js/contacts/lamp-view.js),
// so the rules run under node as well.

import { dialableNumber, readLink } from '../account/links.js';

export const LAMP_STATES = ['idle', 'ringing', 'busy', 'unknown'];
// What a screen reader says for each lamp (its shape says it to the eye).
export const LAMP_TEXTS = { idle: 'Free', ringing: 'Ringing', busy: 'On the phone', unknown: 'Status unknown' };
// The most numbers watched at once: each is a subscription at the server.
export const MAX_WATCHED = 100;
// A contact with several numbers shows the busiest of them.
const RANK = { unknown: 0, idle: 1, ringing: 2, busy: 3 };

/** The key a number is matched by ('' for none); a SIP address counts by its user part. */
export function lampKey(number) {
  const text = String(number === undefined || number === null ? '' : number).trim();
  return /^sips?:/i.test(text) ? readLink(text).number || '' : dialableNumber(text);
}

/** The keys to watch: every number of each favourite, in the book's order, once each, at most `most`. */
export function watchedNumbers(favourites, most = MAX_WATCHED) {
  const keys = new Set();
  for (const contact of favourites) {
    for (const entry of (contact && contact.numbers) || []) {
      const key = lampKey(entry.dial || entry.number);
      if (key && keys.size < most) keys.add(key);
    }
  }
  return [...keys];
}

const sameList = (a, b) => a.length === b.length && a.every((key, i) => key === b[i]);
const warn = (what) => (e) => console.warn(`[lamps] ${what}:`, e);

/**
 * watch(numbers): the engine's watchLamps (a promise); book: the address
 * book ({ favourites(), changed(fn) }); account: { subscribe(fn(state)),
 * switched(fn) }.
 */
export function createBusyLamps({ watch, book, account, most = MAX_WATCHED }) {
  let watched = [];
  const states = new Map(); // key -> the last state reported
  let active = false; // registered since the last sign-in or sign-out
  let registered = false;
  let latest = 0;
  const listeners = new Set();
  const tell = () => listeners.forEach((listener) => listener());

  function use(list, always) {
    if (!always && sameList(list, watched)) return;
    watched = list;
    for (const key of [...states.keys()]) if (!list.includes(key)) states.delete(key);
    watch(list).catch(warn('watching failed'));
    tell();
  }

  // Only the latest reading of the favourites is used.
  async function refresh(always) {
    const ticket = ++latest;
    let list;
    try {
      list = watchedNumbers(await book.favourites(), most);
    } catch (e) {
      warn('reading the favourites failed')(e);
      return;
    }
    if (ticket === latest && active) use(list, always);
  }

  function stop() {
    active = false;
    latest++;
    states.clear();
    if (watched.length) use([], true);
  }

  account.subscribe((state) => {
    const now = state === 'ok';
    if (now && !registered) {
      active = true;
      refresh(true);
    }
    registered = now;
  });
  account.switched(() => {
    registered = false;
    stop();
  });
  book.changed(() => {
    if (active) refresh(false);
  });

  function lamp(number) {
    const key = lampKey(number);
    if (!key || !watched.includes(key)) return null;
    return states.get(key) || 'unknown';
  }

  return {
    lamp,
    /** A contact's lamp: the busiest of its numbers; null unless it is a favourite. */
    contactLamp(contact) {
      if (!contact || !contact.favourite) return null;
      const lit = (contact.numbers || []).map((entry) => lamp(entry.dial || entry.number)).filter(Boolean);
      return lit.length ? lit.reduce((a, b) => (RANK[b] > RANK[a] ? b : a)) : null;
    },
    /** Takes one BusyLamp report ({ number, state }); a number not watched is not kept. */
    report(payload) {
      const key = lampKey(payload && payload.number);
      const state = payload && payload.state;
      if (!LAMP_STATES.includes(state)) {
        console.warn('[lamps] a report with an unknown state was dropped:', payload);
        return;
      }
      if (!watched.includes(key) || states.get(key) === state) return;
      states.set(key, state);
      tell();
    },
    watched: () => [...watched],
    /** listener() whenever a lamp may have changed. */
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// ---------------------------------------------------------------- drawing
