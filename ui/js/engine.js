// The SIP engine: one JsSIP user agent behind the page-wide object ZXEngine.
// It reports facts about each call, by the call's id, through the sink the
// facade hands it, and never touches the screens: which call is shown and
// acted on belongs to the page's call list (js/calls.js), which names the
// call in every operation.  A module that runs before the facade; the SIP
// library is a classic script loaded before it.
import { buildAor, mapSessionState, incomingVerdict } from './engine.helpers.js';

// The start page always sets ZX_STUN from the deployment; without it the
// engine uses no STUN server rather than one the deployment did not name.
const DEFAULT_STUN = [];
const CALL_EVENTS = ['connecting', 'sending', 'progress', 'accepted', 'confirmed', 'hold', 'unhold', 'ended', 'failed'];
// Mute changes are facts about a call too; they map to no call state.
const MUTE_EVENTS = ['muted', 'unmuted'];
// Time allowed for more ICE candidates after the first one: enough for the
// host candidates, never a wait for a STUN server that does not answer.
const ICE_GRACE_MS = 10;
// The library refuses to hold or resume while another offer of the call is
// under way (a swap right after the last one): it is asked again this often,
// this many times.
const HOLD_RETRY_MS = 50;
const HOLD_ATTEMPTS = 100;

const state = {
  ua: null,
  ahead: null, // an agent connecting before its registration: { key, ua, failed }
  sessions: new Map(), // call id -> library call, from wiring until it ends
  domain: '',
  sink: null,
  pcConfig: { iceServers: [] },
  videoEnabled: false,
  playback: null,
  remoteVideo: null,
  videoOwner: null, // the call whose video the remote video element shows
  outputId: '',
};

function send(kind, payload) {
  if (typeof state.sink === 'function') state.sink(kind, payload);
}

function nowSeconds() {
  return Math.floor(Date.now() / 1000);
}

// The call an operation names; without an id, the newest live call.
function session(id) {
  if (id !== undefined && id !== null && id !== '') return state.sessions.get(String(id)) || null;
  return [...state.sessions.values()].pop() || null;
}

// The chosen microphone when it is there; another one rather than a failed
// call when it has gone.
function audioConstraint() {
  const id = window.ZX_PREF_INPUT;
  return id ? { deviceId: { ideal: id } } : true;
}

function mediaOptions(video) {
  return { mediaConstraints: { audio: audioConstraint(), video: !!video }, pcConfig: state.pcConfig };
}

function playbackElement() {
  if (!state.playback) {
    const audio = document.createElement('audio');
    audio.autoplay = true;
    audio.controls = false;
    document.body.appendChild(audio);
    state.playback = audio;
    applyOutput(audio);
  }
  return state.playback;
}

// Shown only while a call has remote video; the style sheet keeps it clear
// of the call screen's controls.
function remoteVideoElement() {
  if (!state.remoteVideo) {
    const video = document.createElement('video');
    video.id = 'zx-remote-video';
    video.autoplay = true;
    video.playsInline = true;
    video.style.display = 'none';  // placed by the style sheet, above the call screen's controls
    document.body.appendChild(video);
    state.remoteVideo = video;
    applyOutput(video);
  }
  return state.remoteVideo;
}

function hideRemoteVideo() {
  state.videoOwner = null;
  if (!state.remoteVideo) return;
  state.remoteVideo.style.display = 'none';
  state.remoteVideo.srcObject = null;
}

// Plays a call's remote stream: the call answered or resumed last is the one
// heard (the others are on hold).
function showStream(s) {
  const stream = s.__zxStream;
  if (!stream) return;
  if (stream.getVideoTracks().some((t) => t.readyState === 'live')) {
    const video = remoteVideoElement();
    if (video.srcObject !== stream) video.srcObject = stream;
    video.style.display = 'block';
    state.videoOwner = s;
  } else {
    if (state.videoOwner === s) hideRemoteVideo();
    const audio = playbackElement();
    if (audio.srcObject !== stream) audio.srcObject = stream;
  }
}

function attachRemoteMedia(s, pc) {
  if (!pc || pc.__zxAttached) return;
  pc.__zxAttached = true;
  pc.addEventListener('track', (event) => {
    const stream = event.streams && event.streams[0];
    if (!stream) return;
    s.__zxStream = stream;
    showStream(s);
    // Video dropped by a renegotiation: back to audio only.
    stream.addEventListener('removetrack', () => showStream(s));
    event.track.addEventListener('ended', () => showStream(s));
  });
}

// Sends the INVITE or answer once the first candidates are in, instead of
// waiting for ICE gathering to end.
function capIceGathering(s) {
  let timer = null;
  s.on('icecandidate', (event) => {
    if (timer === null) timer = setTimeout(event.ready, ICE_GRACE_MS);
  });
  s.on('sdp', () => {
    clearTimeout(timer);
    timer = null;
  });
}

function identity(s) {
  try {
    const remote = (s.remote_identity && s.remote_identity.uri && s.remote_identity.uri.user) || '';
    const display = (s.remote_identity && s.remote_identity.display_name) || remote;
    return { remote: String(remote), display: String(display) };
  } catch (e) {
    return { remote: '', display: '' };
  }
}

const callId = (s) => String(s.id || '');

// One fact about a call: its state text, who, its own direction, whether we
// hold it, whether its microphone is muted, and the call it consults for
// (an attended transfer in progress).
function sendCallState(stateText, s, who = identity(s)) {
  const hold = s.isOnHold ? s.isOnHold() : { local: false };
  const mute = s.isMuted ? s.isMuted() : { audio: false };
  send('CallState', {
    state: stateText,
    remote: who.remote,
    remote_display: who.display,
    call_id: callId(s),
    direction: s.direction === 'incoming' ? 'in' : 'out',
    held: !!hold.local,
    muted: !!mute.audio,
    consult_of: s.__zxConsultOf ? callId(s.__zxConsultOf) : '',
  });
}

function wire(s) {
  state.sessions.set(callId(s), s);
  const who = identity(s);
  capIceGathering(s);
  s.on('peerconnection', (event) => attachRemoteMedia(s, event.peerconnection));
  if (s.connection) attachRemoteMedia(s, s.connection);

  CALL_EVENTS.forEach((name) => {
    s.on(name, (event) => {
      if (name === 'ended' || name === 'failed') callFinished(s, name);
      const text = mapSessionState(name, s.direction);
      // A call taken over by transfer is answered at once: it never rings.
      if (text === 'incoming' && s.__zxReplaces) return;
      sendCallState(text, s, who);
      if (name === 'unhold' && event && event.originator === 'local') showStream(s);
    });
  });
  MUTE_EVENTS.forEach((name) => s.on(name, () => sendCallState(mapSessionState(name, s.direction), s, who)));

  // The peer transfers us: call the target it names, like any other call,
  // and leave this one once the new call is up.
  s.on('refer', (event) =>
    event.accept((next) => next.on('confirmed', () => {
      if (!s.isEnded()) s.terminate();
    }), mediaOptions(state.videoEnabled)));
  // A third party takes this call over (attended transfer by the peer).
  s.on('replaces', (event) => event.accept((replacing) => { replacing.__zxReplaces = s; }));
  return who;
}

function callFinished(s, how) {
  state.sessions.delete(callId(s));
  if (state.videoOwner === s) hideRemoteVideo();
  // A consult leg that could not be placed gives the held call back.
  const held = s.__zxConsultOf;
  s.__zxConsultOf = null;
  if (how === 'failed' && held && !held.isEnded()) setHold(held, false);
  // A consultation whose held call ended is an ordinary call from now on.
  for (const other of state.sessions.values()) {
    if (other.__zxConsultOf === s) other.__zxConsultOf = null;
  }
}

// An incoming call is refused before it rings when its offer is of no use
// to the web view (488) or when the phone already carries all the calls it
// can (486, reported so that it is logged as declined).
function screenIncoming(s, request) {
  const verdict = incomingVerdict({ sdp: request && request.body, liveCalls: state.sessions.size });
  if (verdict === 'ring') return true;
  if (verdict === 'unusable') {
    console.warn('[engine] incoming call with an unusable offer refused');
    s.terminate({ status_code: 488, reason_phrase: 'Not Acceptable Here' });
  } else {
    s.terminate({ status_code: 486, reason_phrase: 'Busy Here' });
    sendCallState('busy', s);
  }
  return false;
}

function stopAgent(ua) {
  ua.removeAllListeners();
  try { ua.stop(); } catch (e) { /* already stopped */ }
}

function newAgent(domain, extension, password) {
  return new JsSIP.UA({
    sockets: [new JsSIP.WebSocketInterface(window.ZX_WSS)],
    uri: 'sip:' + extension + '@' + domain,
    password: password,
    register: false,
    register_expires: 300,
    session_timers: false,
  });
}

const accountKey = (domain, extension, password) => JSON.stringify([String(domain), String(extension), String(password)]);

// Opens the connection for an account while the page does something else
// first (the login saves the account); nothing is sent until register().
function connectAhead(domain, extension, password) {
  dropAhead();
  let ua;
  try {
    ua = newAgent(domain, extension, password);
  } catch (e) {
    // An account the library refuses: register() reports it.
    return Promise.resolve();
  }
  const ahead = { key: accountKey(domain, extension, password), ua, failed: false };
  ua.on('disconnected', () => { ahead.failed = true; });
  ua.start();
  state.ahead = ahead;
  return Promise.resolve();
}

function dropAhead() {
  if (state.ahead) stopAgent(state.ahead.ua);
  state.ahead = null;
  return Promise.resolve();
}

// The agent opened ahead for this account, unless its connection has failed
// (a fresh agent then tries again and reports the failure as usual).
function takeAhead(domain, extension, password) {
  const ahead = state.ahead;
  state.ahead = null;
  if (!ahead) return null;
  if (ahead.failed || ahead.key !== accountKey(domain, extension, password)) {
    stopAgent(ahead.ua);
    return null;
  }
  ahead.ua.removeAllListeners();
  return ahead.ua;
}

function register(domain, extension, password) {
  if (state.ua) {
    // Only one agent answers for the account.
    const old = state.ua;
    state.ua = null;
    stopAgent(old);
  }
  state.domain = String(domain);
  const stun = Array.isArray(window.ZX_STUN) ? window.ZX_STUN : DEFAULT_STUN;
  state.pcConfig = { iceServers: stun.map((urls) => ({ urls })) };

  const early = takeAhead(domain, extension, password);
  const ua = early || newAgent(domain, extension, password);
  state.ua = ua;
  let registeredOnce = false;
  let failureReported = false;

  ua.on('registered', () => {
    registeredOnce = true;
    send('RegistrationState', { state: 'ok', message: '' });
  });
  ua.on('unregistered', () => send('RegistrationState', { state: 'cleared', message: '' }));
  ua.on('registrationFailed', (e) => send('RegistrationState', { state: 'failed', message: (e && e.cause) || '' }));
  // A lost or refused transport: before the first registration that is a
  // failure the user must see; afterwards the agent reconnects and
  // registers again by itself, and the page shows it offline meanwhile.
  ua.on('disconnected', (e) => {
    if (state.ua !== ua || ua.__zxStopped) return;
    const message = String((e && e.reason) || 'connection lost');
    if (registeredOnce) send('RegistrationState', { state: 'disconnected', message });
    else if (!failureReported) send('RegistrationState', { state: 'failed', message });
    failureReported = true;
  });
  ua.on('connected', () => {
    if (registeredOnce) send('RegistrationState', { state: 'progress', message: '' });
  });
  ua.on('newRTCSession', (e) => {
    const s = e.session;
    const incoming = s.direction === 'incoming';
    if (incoming && !s.__zxReplaces && !screenIncoming(s, e.request)) return;
    wire(s);
    if (!incoming) return;
    if (s.__zxReplaces) {
      s.answer(mediaOptions(state.videoEnabled));
      return;
    }
    sendCallState('incoming', s);
  });
  ua.on('newMessage', (e) => {
    if (!e || e.originator !== 'remote') return;
    const request = e.request || {};
    const peer = (request.from && request.from.uri && request.from.uri.user) || '';
    send('MessageReceived', { peer: String(peer), display: String(peer), text: String(request.body || ''), time: nowSeconds() });
  });

  send('RegistrationState', { state: 'progress', message: '' });
  if (!early) ua.start();
  // The agent registers on every connection from now on; a second request
  // while one is under way is ignored by the library.
  if (ua.isConnected()) ua.register();
  else ua.once('connected', () => ua.register());
  return Promise.resolve();
}

function unregister() {
  if (state.ua) {
    state.ua.__zxStopped = true;
    state.ua.stop();
  }
  return Promise.resolve();
}

function call(address) {
  if (!state.ua) return Promise.reject('not registered');
  state.ua.call(buildAor(address, state.domain), mediaOptions(state.videoEnabled));
  return Promise.resolve();
}

function accept(id) {
  const s = session(id);
  if (s && s.direction === 'incoming') s.answer(mediaOptions(state.videoEnabled));
  return Promise.resolve();
}

function hangup(id) {
  const s = session(id);
  if (s) s.terminate();
  return Promise.resolve();
}

// Puts a call on hold (`on`) or takes it off; the latest wish wins.
function setHold(s, on) {
  s.__zxWantHold = on;
  const attempt = (left) => {
    if (s.isEnded() || s.__zxWantHold !== on || s.isOnHold().local === on) return;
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

function hold(id) {
  const s = session(id);
  if (s) setHold(s, true);
  return Promise.resolve();
}

function resume(id) {
  const s = session(id);
  if (s) setHold(s, false);
  return Promise.resolve();
}

// The library keeps a muted call muted across hold and resume.
function setMuted(muted, id) {
  const s = session(id);
  if (s) {
    if (muted) s.mute({ audio: true });
    else s.unmute({ audio: true });
  }
  return Promise.resolve();
}

function sendDtmf(digit, id) {
  const s = session(id);
  if (s) s.sendDTMF(String(digit));
  return Promise.resolve();
}

function transfer(target, id) {
  const s = session(id);
  if (s) {
    s.refer(buildAor(target, state.domain), {
      eventHandlers: {
        // The far end reports the transfer done: our leg has nothing left to carry.
        accepted: () => {
          if (!s.isEnded()) s.terminate();
        },
      },
    });
  }
  return Promise.resolve();
}

// Holds the call `heldId` and places the consult leg, which reports the held
// call's id with each of its facts until the transfer completes or is given up.
function startConsult(target, heldId) {
  const held = session(heldId);
  if (!state.ua || !held) return Promise.reject('no active call');
  setHold(held, true);
  const consultTarget = String(target);
  const options = { mediaConstraints: { audio: audioConstraint(), video: false }, pcConfig: state.pcConfig };
  const leg = state.ua.call(buildAor(target, state.domain), options);
  leg.__zxConsultOf = held;
  leg.on('confirmed', () => {
    if (leg.__zxConsultOf) sendCallState('consulting', leg, { remote: consultTarget, display: consultTarget });
  });
  return Promise.resolve();
}

// The consult leg `legId`, or without an id the newest one.
function consultLeg(legId) {
  if (legId !== undefined && legId !== null && legId !== '') {
    const s = session(legId);
    return s && s.__zxConsultOf ? s : null;
  }
  return [...state.sessions.values()].reverse().find((s) => s.__zxConsultOf) || null;
}

function completeAttendedTransfer(legId) {
  const leg = consultLeg(legId);
  const held = leg && leg.__zxConsultOf;
  if (!leg || !held || held.isEnded()) return Promise.reject('no consult in progress');
  try {
    held.refer(leg.remote_identity.uri.toString(), { replaces: leg });
  } catch (e) {
    console.warn('attended refer error', e);
  }
  // The peers end both calls once the transfer is done.
  leg.__zxConsultOf = null;
  return Promise.resolve();
}

// Ends the consult leg and takes the held call off hold: the user goes back.
function cancelConsult(legId) {
  const leg = consultLeg(legId);
  if (leg) {
    const held = leg.__zxConsultOf;
    leg.__zxConsultOf = null;
    try { leg.terminate(); } catch (e) { /* ignored */ }
    if (held && !held.isEnded()) setHold(held, false);
  }
  return Promise.resolve();
}

// Adds or removes the camera track before the re-offer: the library's
// renegotiation does not acquire or drop media by itself.
async function updateCamera(pc, on) {
  const senders = pc.getSenders().filter((s) => s.track && s.track.kind === 'video');
  if (!on) {
    senders.forEach((s) => {
      s.track.stop();
      pc.removeTrack(s);
    });
    return;
  }
  if (senders.length) return;
  const camera = await navigator.mediaDevices.getUserMedia({ video: true });
  const stream = new MediaStream(pc.getSenders().map((s) => s.track).filter(Boolean));
  camera.getVideoTracks().forEach((track) => {
    stream.addTrack(track);
    pc.addTrack(track, stream);
  });
}

async function toggleVideo(id) {
  state.videoEnabled = !state.videoEnabled;
  const enabled = state.videoEnabled;
  const s = session(id);
  if (s && s.connection && s.isEstablished && s.isEstablished()) {
    try {
      await updateCamera(s.connection, enabled);
      s.renegotiate({ useUpdate: false, mediaConstraints: { audio: true, video: enabled } });
    } catch (e) {
      console.warn('video renegotiate error', e);
    }
  }
  send('VideoState', { enabled });
  return enabled;
}

function sendMessage(peer, text) {
  if (!state.ua) return Promise.reject('not registered');
  const body = String(text === undefined || text === null ? '' : text).trim();
  if (!body) return Promise.resolve();
  return new Promise((resolve, reject) => {
    try {
      state.ua.sendMessage(buildAor(peer, state.domain), body, {
        eventHandlers: {
          succeeded: () => {
            send('MessageSent', { peer, text: body, time: nowSeconds() });
            resolve(true);
          },
          failed: (e) => {
            send('MessageFailed', { peer, text: body, cause: (e && e.cause) || 'unknown' });
            resolve(false);
          },
        },
      });
    } catch (e) {
      // Refused outright (an address the library cannot use): no outcome
      // event of the library follows, so the caller hears it now.
      const cause = (e && e.message) || String(e) || 'unknown';
      send('MessageFailed', { peer, text: body, cause });
      reject(cause);
    }
  });
}

async function listAudioDevices() {
  try {
    // Until access is granted the web view hides device names; the
    // microphone is released again at once.
    const probe = await navigator.mediaDevices.getUserMedia({ audio: true });
    probe.getTracks().forEach((t) => t.stop());
  } catch (e) {
    // listed without names
  }
  const devices = await navigator.mediaDevices.enumerateDevices();
  return devices
    .filter((d) => d.kind === 'audioinput' || d.kind === 'audiooutput')
    .map((d) => ({ id: d.deviceId, name: d.label || d.kind, kind: d.kind === 'audioinput' ? 'input' : 'output' }));
}

function setInputDevice(id) {
  window.ZX_PREF_INPUT = id;
  return Promise.resolve();
}

async function applyOutput(element) {
  if (!state.outputId || typeof element.setSinkId !== 'function') return;
  try {
    await element.setSinkId(state.outputId);
  } catch (e) {
    // refused: the default output stays
  }
}

async function setOutputDevice(id) {
  state.outputId = String(id);
  playbackElement();
  await Promise.all([state.playback, state.remoteVideo].filter(Boolean).map(applyOutput));
}

function init(options) {
  if (options && typeof options.onEvent === 'function') state.sink = options.onEvent;
}

window.ZXEngine = {
  init, connectAhead, dropAhead, register, unregister, call, accept, hangup, hold, resume, setMuted, sendDtmf, transfer,
  redirect: transfer, startConsult, completeAttendedTransfer, cancelConsult, toggleVideo, sendMessage,
  listAudioDevices, setInputDevice, setOutputDevice,
};
