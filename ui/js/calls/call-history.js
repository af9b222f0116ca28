// The call history as the page meets it: the host keeps the rows
// (history.db); this owner writes a call's row, reads the rows (newest
// first), and tells its subscribers when a row was written (the missed-call
// count, the history screen).

import { ZX } from '../bridge.js';

/** facade: { logCall(remote, duration, direction, quality, recording, relayed), getHistory() }, as ZX. */
export function createCallHistory({ facade }) {
  const listeners = new Set();
  return {
    /**
     * Writes one row, with the call's quality ({ avg, worst } grades, or null
     * for a call never graded), its recording's file name (or null) and
     * whether its media went through a relay (null when not known); the
     * subscribers hear once it is written.
     */
    async log(remote, duration, direction, quality = null, recording = null, relayed = null) {
      await facade.logCall(remote, duration, direction, quality, recording, relayed);
      for (const listener of listeners) listener();
    },
    entries: () => facade.getHistory(),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The page's history, over the facade ZX (js/bridge.js).
export const callHistory = createCallHistory({
  facade: {
    logCall: (remote, duration, direction, quality, recording, relayed) =>
      ZX.logCall(remote, duration, direction, quality, recording, relayed),
    getHistory: () => ZX.getHistory(),
  },
});
