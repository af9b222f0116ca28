// The call history as the page meets it: the host keeps the rows
// (history.db); this owner writes a call's row, reads the rows (newest
// first), and tells its subscribers when a row was written (the missed-call
// count, the history screen).

/** facade: { logCall(remote, duration, direction), getHistory() }, as ZX. */
export function createCallHistory({ facade }) {
  const listeners = new Set();
  return {
    /** Writes one row; the subscribers hear once it is written. */
    async log(remote, duration, direction) {
      await facade.logCall(remote, duration, direction);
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
    logCall: (remote, duration, direction) => ZX.logCall(remote, duration, direction),
    getHistory: () => ZX.getHistory(),
  },
});
