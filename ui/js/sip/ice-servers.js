// The STUN and TURN servers every call's peer connection is given.  The host
// holds them (the deployment's relay, or the time-limited credentials of the
// portal handoff) and answers them with the moment to ask again, before
// issued credentials expire; until its first answer, or without a host, the
// start page's STUN servers serve.

const defaultTimers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h) };

// Asked again after a failed answer this much later.
export const RETRY_MS = 30000;

const isRelay = (urls) => [].concat(urls || []).some((url) => /^turns?:/.test(String(url)));

/** Whether a list of RTCIceServer records names a TURN relay. */
export const hasRelay = (servers) => servers.some((server) => isRelay(server.urls));

/**
 * ask(): the host's answer, `{ ice_servers, refresh_in }` (seconds or null),
 * or null when there is no host to ask; stun(): the start page's STUN
 * addresses.
 */
export function createIceServers({ ask = () => null, stun = () => [], timers = defaultTimers }) {
  let held = null; // the host's last list
  let timer = null;
  let asking = null;

  function later(ms) {
    timers.clear(timer);
    timer = timers.set(() => {
      timer = null;
      refresh();
    }, ms);
  }

  // Asks the host now; the list in use stays until an answer replaces it.
  function refresh() {
    if (asking) return asking;
    asking = (async () => {
      try {
        const answer = await ask();
        if (!answer) return;
        if (!Array.isArray(answer.ice_servers)) throw new Error('no ice_servers in the answer');
        held = answer.ice_servers;
        if (Number.isFinite(answer.refresh_in)) later(Math.max(1, answer.refresh_in) * 1000);
      } catch (e) {
        console.warn('[engine] the relay servers could not be read:', e);
        later(RETRY_MS);
      } finally {
        asking = null;
      }
    })();
    return asking;
  }

  function current() {
    if (held) return held;
    const list = stun();
    return (Array.isArray(list) ? list : []).map((urls) => ({ urls }));
  }

  return { refresh, current };
}
