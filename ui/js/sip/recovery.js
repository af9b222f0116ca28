// Calls that outlive their signalling connection and their network.  The
// audio of an established call flows between the two ends and needs no
// connection to the server, so a lost connection ends no call: once the
// connection is back, each call's dialog is refreshed over it (a re-INVITE,
// whose Contact the server ties to the new connection), so that the far
// end's requests reach the phone again.  When the network itself changed, or
// the call's media stopped (ICE `disconnected` or `failed`), the refresh
// restarts ICE, again while the media stays gone.  A call is dropped only
// when its media has been gone for MEDIA_LOSS_MS and could not be restored
// (the far end refusing the refresh with 481 or 408 ends it too: the library
// does that).  Each call's recovery is reported as `CallRecovery`.
import { callId } from './call-facts.js';

// Media gone this long, and not restored: the call is dropped.
export const MEDIA_LOSS_MS = 20000;
// While the media stays gone, ICE is restarted again this often.
export const ICE_RETRY_MS = 4000;
// ICE that reports `disconnected` often comes back by itself: it is given
// this long before a restart (`failed` restarts at once).
export const ICE_SETTLE_MS = 2000;
// A refresh the library cannot send yet (another offer of the call is under
// way) is asked again this often; one the far end or the server refused,
// after a pause that doubles, this many times.
export const REFRESH_BUSY_MS = 250;
export const REFRESH_FAILED_MS = 2000;
export const REFRESH_ATTEMPTS = 4;

const BAD_ICE = new Set(['disconnected', 'failed']);
const GOOD_ICE = new Set(['connected', 'completed']);

const defaultTimers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h) };

/**
 * agent: the line (`ua()`); send(kind, payload): the engine's events;
 * causes(): the library's end causes (`RTP_TIMEOUT`).
 */
export function createRecovery({ agent, send, causes, timers = defaultTimers }) {
  const watched = new Map(); // library call -> its recovery record
  let refreshing = true; // refreshes are sent (a test of the rig turns them off)

  const connected = () => {
    const ua = agent.ua();
    return !!(ua && ua.isConnected());
  };

  // A record's recovery, as the call screen shows it.
  const recovering = (r) => r.stale || r.mediaLost;
  function tell(s, r) {
    const now = recovering(r);
    if (now === r.told) return;
    r.told = now;
    send('CallRecovery', { id: callId(s), recovering: now });
  }

  // Watches an established call from now until it ends.
  function watch(s) {
    if (watched.has(s) || s.isEnded()) return;
    const r = {
      stale: false, // its dialog must be refreshed over a new connection
      iceRestart: false, // that refresh restarts ICE
      mediaLost: false,
      lossTimer: null, // drops the call once the media has been gone too long
      retry: null, // the next refresh attempt
      inFlight: false,
      failures: 0,
      told: false,
      pc: null,
      onIce: null,
    };
    watched.set(s, r);
    keepThroughTransportErrors(s, r);
    follow(s, r, s.connection);
    s.on('peerconnection', (e) => follow(s, r, e.peerconnection));
    const end = () => forget(s);
    s.on('ended', end);
    s.on('failed', end);
  }

  // A request of the call that its connection's end cut off would end the
  // call in the library; an established call is refreshed instead.
  function keepThroughTransportErrors(s, r) {
    const original = typeof s.onTransportError === 'function' ? s.onTransportError.bind(s) : null;
    s.onTransportError = () => {
      if (watched.has(s) && !s.isEnded() && s.isEstablished()) {
        r.stale = true;
        r.inFlight = false;
        tell(s, r);
        return;
      }
      if (original) original();
    };
  }

  function follow(s, r, pc) {
    if (!pc || r.pc === pc) return;
    if (r.pc && r.onIce) r.pc.removeEventListener('iceconnectionstatechange', r.onIce);
    r.pc = pc;
    r.onIce = () => mediaChanged(s, r);
    pc.addEventListener('iceconnectionstatechange', r.onIce);
    mediaChanged(s, r);
  }

  function mediaChanged(s, r) {
    const state = r.pc && r.pc.iceConnectionState;
    if (BAD_ICE.has(state)) {
      if (!r.mediaLost) {
        r.mediaLost = true;
        r.lossTimer = timers.set(() => mediaGone(s), MEDIA_LOSS_MS);
        console.warn(`[engine] the media of a call stopped (${state}); restarting ICE`);
      }
      tell(s, r);
      if (state === 'failed') refresh(s);
      else later(s, ICE_SETTLE_MS);
    } else if (GOOD_ICE.has(state) && r.mediaLost) {
      r.mediaLost = false;
      timers.clear(r.lossTimer);
      r.lossTimer = null;
      tell(s, r);
    }
  }

  function mediaGone(s) {
    const r = watched.get(s);
    if (!r || !r.mediaLost || s.isEnded()) return;
    console.warn('[engine] the media of a call could not be restored: dropped');
    forget(s);
    try {
      s.terminate({ cause: causes().RTP_TIMEOUT });
    } catch (e) {
      // already ending
    }
  }

  function forget(s) {
    const r = watched.get(s);
    if (!r) return;
    watched.delete(s);
    timers.clear(r.lossTimer);
    timers.clear(r.retry);
    if (r.pc && r.onIce) r.pc.removeEventListener('iceconnectionstatechange', r.onIce);
  }

  function later(s, ms) {
    const r = watched.get(s);
    if (!r || r.retry !== null) return;
    r.retry = timers.set(() => {
      r.retry = null;
      refresh(s);
    }, ms);
  }

  // Sends the call's refresh when there is one to send and a connection to
  // send it on.  The library's own renegotiation ends the call on any
  // refusal; the refresh is its re-INVITE with handlers of our own, so that
  // a refusal other than 481 or 408 (a server that lost the far end's
  // connection too) leaves the call as it is, tried again a few times.
  function refresh(s) {
    const r = watched.get(s);
    if (!r || !refreshing || r.inFlight || s.isEnded()) return;
    const ice = r.iceRestart || r.mediaLost;
    if (!(r.stale || ice)) return;
    if (!connected()) return; // connectionBack() sends it
    if (!s.isEstablished() || !s.isReadyToReOffer()) {
      later(s, REFRESH_BUSY_MS);
      return;
    }
    r.inFlight = true;
    if (ice) freshServers(r.pc);
    s._sendReinvite({
      rtcOfferConstraints: ice ? { iceRestart: true } : undefined,
      eventHandlers: {
        succeeded: () => {
          r.inFlight = false;
          r.failures = 0;
          r.stale = false;
          if (ice) r.iceRestart = false;
          tell(s, r);
          // Media still gone a while after this restart: restart again.
          if (r.mediaLost) later(s, ICE_RETRY_MS);
        },
        failed: () => {
          r.inFlight = false;
          r.failures += 1;
          if (r.failures < REFRESH_ATTEMPTS) later(s, REFRESH_FAILED_MS * 2 ** (r.failures - 1));
          else {
            // The far end cannot be reached through the server: the call goes
            // on for as long as its media does.
            console.warn('[engine] the refresh of a call was refused; given up');
            r.stale = false;
            r.failures = 0;
            tell(s, r);
          }
        },
      },
    });
  }

  // A restart gathers again with the servers as they are now: a relay's
  // credentials may have been renewed since the call began.
  function freshServers(pc) {
    if (!pc || typeof pc.setConfiguration !== 'function') return;
    try {
      pc.setConfiguration({ ...pc.getConfiguration(), iceServers: agent.pcConfig().iceServers });
    } catch (e) {
      console.warn('[engine] the relay servers of a call could not be renewed:', e);
    }
  }

  const each = (act) => [...watched.keys()].forEach(act);

  return {
    watch,
    // The signalling connection went away: each call waits for it.
    connectionLost() {
      each((s) => {
        const r = watched.get(s);
        r.stale = true;
        tell(s, r);
      });
    },
    // It is back: each call refreshes its dialog over it.
    connectionBack() {
      each((s) => refresh(s));
    },
    // The network changed: the calls restart ICE, and their dialogs are
    // refreshed (their connection probably changed with the network).
    networkChanged() {
      each((s) => {
        const r = watched.get(s);
        r.iceRestart = true;
        refresh(s);
      });
    },
    setRefresh(on) {
      refreshing = !!on;
    },
  };
}
