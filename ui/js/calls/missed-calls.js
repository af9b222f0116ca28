// Missed calls: incoming calls that were never answered (the caller gave up,
// or the call was declined) are the history's incoming rows of 0 seconds.
// The count is of those newer than the newest row the history screen last
// showed; that row's id is kept in local storage, so the count survives a
// restart and the history file keeps its form.  Nothing here touches the
// document (js/calls/missed-calls-badge.js draws the count), so the rules run
// under node as well.

import { callHistory } from './call-history.js';

export const SEEN_KEY = 'zx_history_seen_v1';

export const isMissed = (entry) => !!entry && entry.direction === 'in' && !(Number(entry.duration) >= 1);

const newestId = (entries) => entries.reduce((max, entry) => Math.max(max, Number(entry && entry.id) || 0), 0);

// Missed calls among `entries` newer than the row `seenId`.  A mark above
// every row means the history was started afresh: every row is new then.
export function countMissed(entries, seenId) {
  if (!Array.isArray(entries)) return 0;
  const since = seenId > newestId(entries) ? 0 : seenId;
  return entries.filter((entry) => isMissed(entry) && Number(entry.id) > since).length;
}

/**
 * The page's count.  getHistory(): the history rows, newest first.
 * storage: where the mark is kept (local storage by default).
 */
export function createMissedCalls({ getHistory, storage = globalThis.localStorage }) {
  let count = 0;
  let latest = 0;
  const listeners = new Set();

  function readMark() {
    try {
      const text = storage.getItem(SEEN_KEY);
      const id = text === null ? null : Number(text);
      return Number.isSafeInteger(id) && id >= 0 ? id : null;
    } catch (e) {
      return null;
    }
  }

  function writeMark(id) {
    try {
      storage.setItem(SEEN_KEY, String(id));
    } catch (e) {
      console.warn('[history] keeping the last seen call failed:', e);
    }
  }

  function set(value) {
    if (value === count) return;
    count = value;
    for (const listener of listeners) listener(count);
  }

  return {
    count: () => count,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    // Counts again from the stored history.  The first count ever takes the
    // history as it is for seen: calls from before the count existed are old.
    async refresh() {
      const ticket = ++latest;
      let entries;
      try {
        entries = await getHistory();
      } catch (e) {
        console.warn('[history] counting missed calls failed:', e);
        return;
      }
      if (ticket !== latest || !Array.isArray(entries)) return;
      let mark = readMark();
      if (mark === null) {
        mark = newestId(entries);
        writeMark(mark);
      }
      set(countMissed(entries, mark));
    },
    // The history screen showed `entries`: everything up to the newest is seen.
    markSeen(entries) {
      if (!Array.isArray(entries)) return;
      writeMark(newestId(entries));
      set(0);
    },
  };
}

// The page's one count, counted when first asked for and again whenever a
// call is written to the history.
let shared = null;
export function missedCalls() {
  if (!shared) {
    shared = createMissedCalls({ getHistory: callHistory.entries });
    callHistory.subscribe(() => shared.refresh());
    shared.refresh();
  }
  return shared;
}
