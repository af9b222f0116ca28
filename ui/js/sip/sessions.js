// The calls the engine carries: the library's call objects by id, from their
// wiring until they end, with what the engine keeps beside each; their facts
// reported through `send`; and the operations on one call (place, answer,
// hang up, hold with retry, DTMF, video).  Transfers and consultation
// act on these calls through the store this answers (js/sip/transfers.js).
import { mapSessionState, incomingVerdict, intercomAnswerAfter } from '../engine.helpers.js';
import { callId, identity, eventFacts, callState } from './call-facts.js';
import { buildAor } from '../account/sip-address.js';
import { createQualitySampler } from './quality.js';
import { createMediaPaths } from './media-path.js';
import { hasRelay } from './ice-servers.js';

const CALL_EVENTS = ['connecting', 'sending', 'progress', 'accepted', 'confirmed', 'hold', 'unhold', 'ended', 'failed'];
// Mute changes are facts about a call too; they map to no call state.
const MUTE_EVENTS = ['muted', 'unmuted'];
// Time allowed for more ICE candidates after the first one: enough for the
// host candidates, never a wait for a STUN server that does not answer.
const ICE_GRACE_MS = 10;
// With a relay among the servers, the offer or answer waits this long at most
// for the first relay candidate: the library sends no candidate later, and a
// far end that is behind a firewall too can reach the phone only through the
// relay's address.  (A far end that can be reached finds the relay's address
// anyway, from the phone's checks.)
export const RELAY_WAIT_MS = 1000;
// The library refuses to hold or resume while another offer of the call is
// under way (a swap right after the last one): it is asked again this often,
// this many times.
export const HOLD_RETRY_MS = 50;
export const HOLD_ATTEMPTS = 100;

/**
 * agent: the line calls go out on (`ua()`, the library's agent or null,
 * `domain()`, `pcConfig()`); media: js/sip/media.js; send(kind, payload):
 * the engine's events; onEstablished(call): a call is up (its recovery
 * watches it); onLiveChanged(count): the number of calls carried changed.
 */
export function createSessions({ agent, media, send, onEstablished = () => {}, onLiveChanged = () => {} }) {
  const live = new Map(); // call id -> library call, from wiring until it ends
  let videoWanted = false; // video wanted for the next call placed or answered
  let doNotDisturb = false; // every incoming call refused as busy before it rings
  const paths = createMediaPaths({ send });
  // Whether the relay gave a candidate on the last call (null: not known).
  // While it gave none, calls do not wait for it: a relay out of reach would
  // cost every call the whole wait.  Other servers or a new network ask again.
  let relayAnswers = null;
  let serversSeen = '';
  const quality = createQualitySampler({ send, onStats: paths.stats });

  // What the engine keeps of each library call, beside the library's own
  // object: the capture it opened for it, whether it carries our video, the
  // call it consults for, the hold wanted last, the call it replaces (taken
  // over by transfer), the intercom answer its caller asked for and whether
  // it is merged into a conference.
  const records = new WeakMap();
  function own(s) {
    let record = records.get(s);
    if (!record) {
      record = {
        capture: null, video: false, consultOf: null, wantHold: null, replaces: null, intercomAfter: null,
        conference: false,
      };
      records.set(s, record);
    }
    return record;
  }

  // The call an operation names; without an id, the newest live call.
  function find(id) {
    if (id !== undefined && id !== null && id !== '') return live.get(String(id)) || null;
    return [...live.values()].pop() || null;
  }

  const report = (stateText, s, who = identity(s), facts = {}) =>
    send('CallState', callState(stateText, s, who, own(s), facts));

  const mediaOptions = (video) => ({
    mediaConstraints: { audio: media.audioConstraint(), video: !!video }, pcConfig: agent.pcConfig(),
  });

  // The video wanted for the next call goes to that call only.
  function takeVideoWish() {
    const wanted = videoWanted;
    videoWanted = false;
    return wanted;
  }

  // Whether an offer or answer about to be made waits for a relay candidate:
  // when there is a relay, unless it gave none last time (other servers ask
  // again).
  function relayWanted() {
    const servers = agent.pcConfig().iceServers;
    const seen = JSON.stringify(servers);
    if (seen !== serversSeen) {
      serversSeen = seen;
      relayAnswers = null;
    }
    return hasRelay(servers) && relayAnswers !== false;
  }

  // Sends each INVITE, re-INVITE or answer once the first candidates are in
  // (and the first relay candidate, when it waits for one), instead of
  // waiting for ICE gathering to end.
  function capIceGathering(s) {
    let timer = null;
    let waiting = false; // the offer or answer under way waits for a relay candidate
    let relaySeen = false; // this call's gathering gave one
    s.on('icecandidate', (event) => {
      const line = (event.candidate && event.candidate.candidate) || '';
      const relay = / typ relay( |$)/.test(line);
      if (relay) {
        relaySeen = true;
        relayAnswers = true; // in time or late: the relay is there
      }
      if (timer === null) {
        waiting = !relay && relayWanted();
        const gaveUp = () => {
          if (!relaySeen) relayAnswers = false;
          event.ready();
        };
        timer = waiting ? setTimeout(gaveUp, RELAY_WAIT_MS) : setTimeout(event.ready, ICE_GRACE_MS);
      } else if (relay && waiting) {
        waiting = false;
        clearTimeout(timer);
        timer = setTimeout(event.ready, ICE_GRACE_MS);
      }
    });
    s.on('sdp', () => {
      clearTimeout(timer);
      timer = null;
      waiting = false;
    });
  }

  function wire(s) {
    live.set(callId(s), s);
    onLiveChanged(live.size);
    const who = identity(s);
    capIceGathering(s);
    s.on('peerconnection', (event) => {
      media.attachRemote(s, event.peerconnection);
      paths.watchRelays(event.peerconnection);
    });
    if (s.connection) {
      media.attachRemote(s, s.connection);
      paths.watchRelays(s.connection);
    }

    CALL_EVENTS.forEach((name) => {
      s.on(name, (event) => {
        if (name === 'ended' || name === 'failed') finished(s, name);
        if (name === 'confirmed') onEstablished(s);
        const text = mapSessionState(name, s.direction);
        // A call taken over by transfer is answered at once: it never rings.
        if (text === 'incoming' && own(s).replaces) return;
        report(text, s, who, eventFacts(name, event));
        if (name === 'unhold' && event && event.originator === 'local') media.show(s);
      });
    });
    MUTE_EVENTS.forEach((name) => s.on(name, () => report(mapSessionState(name, s.direction), s, who)));
    // Its quality and path, each second from the moment it is up until it
    // ends; a path must be found soon after.
    s.on('confirmed', () => {
      quality.start(callId(s), s.connection);
      paths.answered(s, s.connection);
    });

    // The peer transfers us: call the target it names, like any other call,
    // and leave this one once the new call is up.
    s.on('refer', (event) =>
      event.accept((next) => next.on('confirmed', () => {
        if (!s.isEnded()) s.terminate();
      }), mediaOptions(videoWanted)));
    // A third party takes this call over (attended transfer by the peer).
    s.on('replaces', (event) => event.accept((replacing) => { own(replacing).replaces = s; }));
  }

  function finished(s, how) {
    live.delete(callId(s));
    quality.stop(callId(s));
    paths.forget(callId(s));
    onLiveChanged(live.size);
    media.stopCapture(own(s).capture, s.connection);
    media.forget(s);
    // A consult leg that could not be placed gives the held call back.
    const held = own(s).consultOf;
    own(s).consultOf = null;
    if (how === 'failed' && held && !held.isEnded()) setHold(held, false);
    // A consultation whose held call ended is an ordinary call from now on.
    for (const other of live.values()) {
      if (own(other).consultOf === s) own(other).consultOf = null;
    }
  }

  // An incoming call is refused before it rings when its offer is of no use
  // to the web view (488) or when the phone already carries all the calls it
  // can or is not to be disturbed (486, reported so that it is logged as
  // declined).
  function screenIncoming(s, request) {
    const verdict = incomingVerdict({ sdp: request && request.body, liveCalls: live.size, doNotDisturb });
    if (verdict === 'ring') {
      const headers = (name) => (request && request.getHeaders ? request.getHeaders(name) : []);
      own(s).intercomAfter = intercomAnswerAfter({ callInfo: headers('Call-Info'), alertInfo: headers('Alert-Info') });
      return true;
    }
    if (verdict === 'unusable') {
      console.warn('[engine] incoming call with an unusable offer refused');
      s.terminate({ status_code: 488, reason_phrase: 'Not Acceptable Here' });
    } else {
      s.terminate({ status_code: 486, reason_phrase: 'Busy Here' });
      report('busy', s);
    }
    return false;
  }

  // A call the agent announces (its newRTCSession event): ours, placed, or
  // one arriving, which rings unless it is refused at once; one that takes
  // over another by transfer is answered at once.
  function adopt({ session: s, request }) {
    const incoming = s.direction === 'incoming';
    if (incoming && !own(s).replaces && !screenIncoming(s, request)) return;
    wire(s);
    if (!incoming) return;
    if (own(s).replaces) {
      s.answer(mediaOptions(videoWanted));
      return;
    }
    report('incoming', s);
  }

  // Places a call to `target` with the capture `stream`; answers the
  // library's call.  A call the library refuses at once leaves no capture open.
  function place(target, stream, video) {
    let s;
    try {
      s = agent.ua().call(target, { ...mediaOptions(video), mediaStream: stream });
    } catch (e) {
      media.release(stream);
      throw e;
    }
    own(s).capture = stream;
    own(s).video = video;
    return s;
  }

  // Places a call once the microphone is open; answers the new call's id.
  // Rejects with the web view's error when the microphone cannot be opened,
  // and nothing is sent.
  async function call(address) {
    if (!agent.ua()) throw 'not registered';
    const target = buildAor(address, agent.domain());
    const { stream, video } = await media.open(takeVideoWish());
    if (!agent.ua()) {
      media.release(stream);
      throw 'not registered';
    }
    return callId(place(target, stream, video));
  }

  // Answers once the microphone is open; without one the call keeps ringing
  // (the caller is not refused) and the web view's error is the rejection.
  async function accept(id) {
    const s = find(id);
    if (!s || s.direction !== 'incoming') return;
    const { stream, video } = await media.open(takeVideoWish());
    if (s.isEnded() || !s.isInProgress()) {
      media.release(stream);
      return;
    }
    own(s).capture = stream;
    own(s).video = video;
    s.answer({ ...mediaOptions(video), mediaStream: stream });
  }

  // Puts a call on hold (`on`) or takes it off; the latest wish wins.
  function setHold(s, on) {
    own(s).wantHold = on;
    const attempt = (left) => {
      if (s.isEnded() || own(s).wantHold !== on || s.isOnHold().local === on) return;
      let taken = false;
      try {
        taken = on ? s.hold() : s.unhold();
      } catch (e) {
        // not in a state to change: asked again below
      }
      if (!taken && left > 1) setTimeout(() => attempt(left - 1), HOLD_RETRY_MS);
    };
    attempt(HOLD_ATTEMPTS);
  }

  // An operation on the call `id` names (the newest without one), done only
  // when there is such a call.
  const onCall = (act) => (id) => {
    const s = find(id);
    if (s) act(s);
    return Promise.resolve();
  };

  // Video belongs to one call: during a call the toggle switches that call's
  // video; outside one it sets what the next call placed or answered asks
  // for.  A camera that cannot be opened leaves video off and rejects with
  // the web view's error.
  async function toggleVideo(id) {
    const s = find(id);
    if (!(s && s.connection && s.isEstablished && s.isEstablished())) {
      videoWanted = !videoWanted;
      send('VideoState', { enabled: videoWanted });
      return videoWanted;
    }
    const enabled = !own(s).video;
    await media.updateCamera(s.connection, enabled);
    own(s).video = enabled;
    try {
      s.renegotiate({ useUpdate: false, mediaConstraints: { audio: true, video: enabled } });
    } catch (e) {
      console.warn('video renegotiate error', e);
    }
    send('VideoState', { enabled, call_id: callId(s) });
    report('idle', s);
    return enabled;
  }

  return {
    adopt,
    call,
    accept,
    hangup: onCall((s) => s.terminate()),
    sendDtmf: (digit, id) => onCall((s) => s.sendDTMF(String(digit)))(id),
    toggleVideo,
    // A new network: whether the relay answers is asked again.
    networkChanged() {
      relayAnswers = null;
    },
    setDoNotDisturb(on) {
      doNotDisturb = !!on;
      return Promise.resolve();
    },
    // For the transfers: the calls and what is kept of them.
    find,
    calls: () => [...live.values()],
    own,
    place,
    setHold,
    report,
  };
}
