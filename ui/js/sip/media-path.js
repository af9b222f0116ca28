// The path a call's media takes, told honestly: through a TURN relay or
// direct (the selected candidate pair of the web view's statistics, reported
// as CallPath { id, relayed, relay_protocol } whenever it changes); a call
// for which no path is found is ended in words rather than left silent; a
// relay that refuses the credentials is logged once with its answer.

// A call whose media has found no path this long after the answer is ended:
// ICE then had every server tried (the web view takes about 30 s to say
// `failed` by itself).
export const NO_PATH_MS = 8000;
// The cause such a call ends with (js/failure-texts.js words it).
export const NO_PATH_CAUSE = 'No Audio Path';

const FOUND = new Set(['connected', 'completed']);
// What a TURN server answers to credentials it does not take.
const REFUSED = new Set([401, 403]);

const defaultTimers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h) };

/**
 * The media path of one statistics report (getStats()'s answer): `{ relayed,
 * relay_protocol }` of the selected pair's local candidate (relay_protocol
 * "udp", "tcp" or "tls", '' when direct), or null when no pair is selected.
 */
export function pathOf(report) {
  const stats = [...report.values()];
  const transport = stats.find((stat) => stat.type === 'transport' && stat.selectedCandidatePairId);
  const pair = stats.find((stat) => stat.type === 'candidate-pair' && (transport
    ? stat.id === transport.selectedCandidatePairId
    : stat.selected || (stat.nominated && stat.state === 'succeeded')));
  const local = pair && stats.find((stat) => stat.id === pair.localCandidateId);
  if (!local) return null;
  const relayed = local.candidateType === 'relay';
  return { relayed, relay_protocol: relayed ? String(local.relayProtocol || '') : '' };
}

/** send(kind, payload): the engine's events. */
export function createMediaPaths({ send, timers = defaultTimers }) {
  const told = new Map(); // call id -> the path last reported
  const refusals = new Set(); // relays and answers logged already

  // A relay refusing our credentials says so for every call: logged once.
  function watchRelays(pc) {
    if (!pc || typeof pc.addEventListener !== 'function') return;
    pc.addEventListener('icecandidateerror', (e) => {
      if (!REFUSED.has(e.errorCode)) return;
      const key = `${e.url} ${e.errorCode}`;
      if (refusals.has(key)) return;
      refusals.add(key);
      console.warn(`[engine] the relay ${e.url} refused the credentials: ${e.errorCode} ${e.errorText || ''}`.trim());
    });
  }

  // The call `s` is answered: its media must find a path in time.
  function answered(s, pc) {
    if (!pc || FOUND.has(pc.iceConnectionState)) return;
    let timer = null;
    const done = () => {
      timers.clear(timer);
      pc.removeEventListener('iceconnectionstatechange', changed);
    };
    const end = () => {
      done();
      if (s.isEnded()) return;
      console.warn('[engine] no media path for a call: ended');
      try {
        s.terminate({ cause: NO_PATH_CAUSE });
      } catch (e) {
        // already ending
      }
    };
    function changed() {
      if (FOUND.has(pc.iceConnectionState)) done();
      else if (pc.iceConnectionState === 'failed') end();
    }
    pc.addEventListener('iceconnectionstatechange', changed);
    timer = timers.set(end, NO_PATH_MS);
    s.on('ended', done);
    s.on('failed', done);
  }

  // One statistics report of the call `id`.
  function stats(id, report) {
    const path = pathOf(report);
    if (!path) return;
    const before = told.get(id);
    if (before && before.relayed === path.relayed && before.relay_protocol === path.relay_protocol) return;
    told.set(id, path);
    send('CallPath', { id, ...path });
  }

  return { watchRelays, answered, stats, forget: (id) => told.delete(id) };
}
