// The SIP engine: one JsSIP user agent behind the page-wide object ZXEngine.
// It reports facts about each call, by the call's id, through the sink the
// facade hands it, and never touches the screens: which call is shown and
// acted on belongs to the page's call list (js/calls.js), which names the
// call in every operation.  A module that runs before the facade.  The SIP
// library (a classic script, lib/jssip.js) is loaded by the engine once the
// first screen is painted, so that nothing the user sees first waits for it;
// registering waits for it.
import { buildAor, mapSessionState, incomingVerdict, intercomAnswerAfter } from './engine.helpers.js';
import { credentialsRefused } from './failure-texts.js';

// The page's modules start with this one's (for the start-up figures).
performance.mark('zx:page-modules-start');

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
// A registration lost for another reason than refused credentials is tried
// again this often (a lost connection retries by itself on reconnection).
const REREGISTER_MS = 15000;

const state = {
  ua: null,
  ahead: null, // an agent connecting before its registration: { key, ua, failed }
  sessions: new Map(), // call id -> library call, from wiring until it ends
  domain: '',
  sink: null,
  pcConfig: { iceServers: [] },
  videoEnabled: false, // video wanted for the next call placed or answered
  doNotDisturb: false, // every incoming call refused as busy before it rings
  playback: null,
  remoteVideo: null,
  videoOwner: null, // the call whose video the remote video element shows
  registrations: 0, // register and unregister calls so far: the latest wins
  inputId: '', // the chosen microphone, '' for the system's default
  outputId: '', // the chosen speaker, '' for the system's default
};

// What the engine keeps of each library call, beside the library's own
// object: its remote stream, the capture it opened for it, whether it
// carries our video, the call it consults for, the hold wanted last, and
// the call it replaces (taken over by transfer).
const records = new WeakMap();
function own(s) {
  let record = records.get(s);
  if (!record) {
    record = { stream: null, capture: null, video: false, consultOf: null, wantHold: null, replaces: null, intercomAfter: null };
    records.set(s, record);
  }
  return record;
}
const attached = new WeakSet(); // peer connections whose remote media is wired
const stoppedAgents = new WeakSet(); // agents stopped by sign-out

// The SIP library, loaded once the first screen's content is on screen (the
// page's first contentful paint), or at once in a hidden page, which paints
// nothing.  A page that has painted nothing after a while loads it anyway.
const LIBRARY = 'lib/jssip.js';
const PAINT_WAIT_MS = 1500;

function afterFirstPaint() {
  if (document.visibilityState === 'hidden') return Promise.resolve();
  return new Promise((resolve) => {
    const observer = new PerformanceObserver((list) => {
      if (list.getEntriesByName('first-contentful-paint').length) done();
    });
    const timer = setTimeout(() => done(), PAINT_WAIT_MS);
    function done() {
      observer.disconnect();
      clearTimeout(timer);
      resolve();
    }
    observer.observe({ type: 'paint', buffered: true });
  });
}

// The page's timeline marks when the library was asked for and when it ran
// (for the start-up figures and their tests).
function loadLibrary() {
  if (window.JsSIP) return Promise.resolve();
  performance.mark('zx:sip-library-requested');
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = LIBRARY;
    script.onload = () => {
      performance.mark('zx:sip-library-ready');
      resolve();
    };
    script.onerror = () => reject(new Error('the SIP library could not be loaded'));
    document.head.append(script);
  });
}

const libraryReady = afterFirstPaint().then(loadLibrary);
libraryReady.catch((e) => console.error('[engine]', e.message));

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
  const id = state.inputId;
  return id ? { deviceId: { ideal: id } } : true;
}

function mediaOptions(video) {
  return { mediaConstraints: { audio: audioConstraint(), video: !!video }, pcConfig: state.pcConfig };
}

// Opens the microphone (and the camera, when video is wanted) before a call
// is placed or answered, so that a missing or blocked microphone is known,
// by the web view's own error, before anything is sent.  A camera that
// cannot be opened leaves the call audio-only.  Rejects with the web view's
// error.
async function openMedia(video) {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: audioConstraint() });
  let withVideo = false;
  if (video) {
    try {
      const camera = await navigator.mediaDevices.getUserMedia({ video: true });
      camera.getVideoTracks().forEach((track) => stream.addTrack(track));
      withVideo = true;
    } catch (e) {
      console.warn('[engine] camera for the call:', e && e.name);
    }
  }
  return { stream, video: withVideo };
}

// Ends a capture that no call took.
const release = (stream) => stream.getTracks().forEach((track) => track.stop());

// The call's own capture ends with it (the library stops only what it
// opened itself).
function stopCapture(s) {
  const tracks = new Set(own(s).capture ? own(s).capture.getTracks() : []);
  try {
    if (s.connection) s.connection.getSenders().forEach((sender) => sender.track && tracks.add(sender.track));
  } catch (e) {
    // a closed connection lists nothing
  }
  tracks.forEach((track) => track.stop());
}

// The video wanted for the next call goes to that call only.
function takeVideoWish() {
  const wanted = state.videoEnabled;
  state.videoEnabled = false;
  return wanted;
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
  const stream = own(s).stream;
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
  if (!pc || attached.has(pc)) return;
  attached.add(pc);
  pc.addEventListener('track', (event) => {
    const stream = event.streams && event.streams[0];
    if (!stream) return;
    own(s).stream = stream;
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

// What the library's event says of why or how: the SIP status of the answer
// it came with, the library's cause and who caused it, and whether a
// provisional answer brought the callee's own media (early media).
function eventFacts(name, event) {
  const facts = {};
  if (!event) return facts;
  const message = event.response || event.message;
  if (message && typeof message.status_code === 'number') facts.status = message.status_code;
  if (event.cause) facts.cause = String(event.cause);
  if (event.originator) facts.originator = String(event.originator);
  if (name === 'progress' && event.response && event.response.body) facts.early_media = true;
  return facts;
}

// One fact about a call: its state text, who, its own direction, whether we
// hold it, whether its microphone is muted, whether it carries our video,
// and the call it consults for (an attended transfer in progress); `facts`
// adds what the library's event said.
function sendCallState(stateText, s, who = identity(s), facts = {}) {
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
    video: !!own(s).video,
    consult_of: own(s).consultOf ? callId(own(s).consultOf) : '',
    intercom_after: own(s).intercomAfter,
    ...facts,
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
      if (text === 'incoming' && own(s).replaces) return;
      sendCallState(text, s, who, eventFacts(name, event));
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
  s.on('replaces', (event) => event.accept((replacing) => { own(replacing).replaces = s; }));
  return who;
}

function callFinished(s, how) {
  state.sessions.delete(callId(s));
  stopCapture(s);
  if (state.videoOwner === s) hideRemoteVideo();
  // A consult leg that could not be placed gives the held call back.
  const held = own(s).consultOf;
  own(s).consultOf = null;
  if (how === 'failed' && held && !held.isEnded()) setHold(held, false);
  // A consultation whose held call ended is an ordinary call from now on.
  for (const other of state.sessions.values()) {
    if (own(other).consultOf === s) own(other).consultOf = null;
  }
}

// An incoming call is refused before it rings when its offer is of no use
// to the web view (488) or when the phone already carries all the calls it
// can (486, reported so that it is logged as declined).
function screenIncoming(s, request) {
  const verdict = incomingVerdict({ sdp: request && request.body, liveCalls: state.sessions.size, doNotDisturb: state.doNotDisturb });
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
  // Before the library is there, registering opens the connection itself.
  if (!window.JsSIP) return Promise.resolve();
  let ua;
  try {
    ua = newAgent(domain, extension, password);
  } catch (e) {
    // An account the library refuses: register() reports it.
    return Promise.resolve();
  }
  const ahead = { key: accountKey(domain, extension, password), ua, failed: false };
  ua.on('disconnected', () => { ahead.failed = true; });
  // For the sign-in's timing (bench/sip_bench.js).
  markConnection(ua);
  ua.start();
  state.ahead = ahead;
  return Promise.resolve();
}

// Marks when the connection of a sign-in is open, for the sign-in's timing
// (bench/sip_bench.js).
function markConnection(ua) {
  performance.mark('zx:sip-connecting');
  ua.on('connected', () => performance.mark('zx:sip-connected'));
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

// Registers once the SIP library is there: at once when it is (the library's
// refusal of an account is thrown as it always was), else as soon as it has
// loaded, when the promise settles.  A later register or unregister meanwhile
// takes its place.
function register(domain, extension, password) {
  const attempt = ++state.registrations;
  if (window.JsSIP) {
    startRegistration(domain, extension, password);
    return Promise.resolve();
  }
  state.domain = String(domain);
  return libraryReady.then(() => {
    if (attempt === state.registrations) startRegistration(domain, extension, password);
  });
}

function startRegistration(domain, extension, password) {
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
  if (!ua.isConnected()) markConnection(ua);
  let registeredOnce = false;
  let failureReported = false;

  const account = { domain: String(domain), extension: String(extension) };
  const report = (stateText, facts = {}) => send('RegistrationState', { state: stateText, message: '', ...account, ...facts });
  let retry = null;

  ua.on('registered', () => {
    performance.mark('zx:sip-registered');
    registeredOnce = true;
    clearTimeout(retry);
    report('ok');
  });
  ua.on('unregistered', () => report('cleared'));
  // Once signed in, only refused credentials end the sign-in; any other
  // failure leaves the phone offline, trying again.
  ua.on('registrationFailed', (e) => {
    const response = e && e.response;
    const facts = {
      message: (e && e.cause) || '',
      cause: (e && e.cause) || '',
      status: response && typeof response.status_code === 'number' ? response.status_code : 0,
      reason: (response && response.reason_phrase) || '',
    };
    if (!registeredOnce || credentialsRefused(facts)) {
      report('failed', facts);
      return;
    }
    report('disconnected', facts);
    clearTimeout(retry);
    retry = setTimeout(() => {
      if (state.ua === ua && !stoppedAgents.has(ua) && ua.isConnected()) ua.register();
    }, REREGISTER_MS);
  });
  // A lost or refused transport: before the first registration that is a
  // failure the user must see; afterwards the agent reconnects and
  // registers again by itself, and the page shows it offline meanwhile.
  // Calls cannot outlive their signalling connection: they end, dropped.
  ua.on('disconnected', (e) => {
    if (state.ua !== ua || stoppedAgents.has(ua)) return;
    dropCalls();
    const facts = { message: String((e && e.reason) || 'connection lost'), cause: 'Connection Error' };
    if (registeredOnce) report('disconnected', facts);
    else if (!failureReported) report('failed', facts);
    failureReported = true;
  });
  ua.on('connected', () => {
    if (registeredOnce) report('progress');
  });
  ua.on('newRTCSession', (e) => {
    const s = e.session;
    const incoming = s.direction === 'incoming';
    if (incoming && !own(s).replaces && !screenIncoming(s, e.request)) return;
    wire(s);
    if (!incoming) return;
    if (own(s).replaces) {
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

  report('progress');
  if (!early) ua.start();
  // The agent registers on every connection from now on; a second request
  // while one is under way is ignored by the library.
  if (ua.isConnected()) ua.register();
  else ua.once('connected', () => ua.register());
}

// Ends every established call whose connection to the server went away;
// calls still being set up fail by themselves with the library's cause.
function dropCalls() {
  for (const s of [...state.sessions.values()]) {
    if (s.isEstablished && s.isEstablished() && !s.isEnded()) {
      try {
        s.terminate({ cause: JsSIP.C.causes.CONNECTION_ERROR });
      } catch (e) {
        // already ending
      }
    }
  }
}

function unregister() {
  state.registrations++;
  if (state.ua) {
    stoppedAgents.add(state.ua);
    state.ua.stop();
  }
  return Promise.resolve();
}

// Places a call once the microphone is open; answers the new call's id.
// Rejects with the web view's error when the microphone cannot be opened,
// and nothing is sent.
async function call(address) {
  if (!state.ua) throw 'not registered';
  const target = buildAor(address, state.domain);
  const { stream, video } = await openMedia(takeVideoWish());
  if (!state.ua) {
    release(stream);
    throw 'not registered';
  }
  let s;
  try {
    s = state.ua.call(target, { ...mediaOptions(video), mediaStream: stream });
  } catch (e) {
    release(stream);
    throw e;
  }
  own(s).capture = stream;
  own(s).video = video;
  return callId(s);
}

// Answers once the microphone is open; without one the call keeps ringing
// (the caller is not refused) and the web view's error is the rejection.
async function accept(id) {
  const s = session(id);
  if (!s || s.direction !== 'incoming') return;
  const { stream, video } = await openMedia(takeVideoWish());
  if (s.isEnded() || !s.isInProgress()) {
    release(stream);
    return;
  }
  own(s).capture = stream;
  own(s).video = video;
  s.answer({ ...mediaOptions(video), mediaStream: stream });
}

function hangup(id) {
  const s = session(id);
  if (s) s.terminate();
  return Promise.resolve();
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

// A blind transfer.  Its outcome is reported as TransferState: "done" when
// the far end reports the new call up (our leg then has nothing left to
// carry and ends), "failed" with the status of the REFER's refusal or of
// the far end's new call; the call stays.
function transfer(target, id) {
  const s = session(id);
  if (s) {
    const outcome = (stateText, facts = {}) => send('TransferState', { call_id: callId(s), target: String(target), state: stateText, ...facts });
    s.refer(buildAor(target, state.domain), {
      eventHandlers: {
        requestFailed: (e) => outcome('failed', {
          status: e && e.response ? e.response.status_code : 0,
          cause: (e && e.cause) || '',
        }),
        accepted: () => {
          outcome('done');
          if (!s.isEnded()) s.terminate();
        },
        failed: (e) => outcome('failed', { status: e && e.status_line ? e.status_line.status_code : 0 }),
      },
    });
  }
  return Promise.resolve();
}

// Holds the call `heldId` and places the consult leg, which reports the held
// call's id with each of its facts until the transfer completes or is given up.
async function startConsult(target, heldId) {
  const held = session(heldId);
  if (!state.ua || !held) throw 'no active call';
  const { stream } = await openMedia(false);
  if (!state.ua || held.isEnded()) {
    release(stream);
    throw 'no active call';
  }
  setHold(held, true);
  const consultTarget = String(target);
  const leg = state.ua.call(buildAor(target, state.domain), { ...mediaOptions(false), mediaStream: stream });
  own(leg).capture = stream;
  own(leg).consultOf = held;
  leg.on('confirmed', () => {
    if (own(leg).consultOf) sendCallState('consulting', leg, { remote: consultTarget, display: consultTarget });
  });
}

// The consult leg `legId`, or without an id the newest one.
function consultLeg(legId) {
  if (legId !== undefined && legId !== null && legId !== '') {
    const s = session(legId);
    return s && own(s).consultOf ? s : null;
  }
  return [...state.sessions.values()].reverse().find((s) => own(s).consultOf) || null;
}

function completeAttendedTransfer(legId) {
  const leg = consultLeg(legId);
  const held = leg && own(leg).consultOf;
  if (!leg || !held || held.isEnded()) return Promise.reject('no consult in progress');
  try {
    held.refer(leg.remote_identity.uri.toString(), { replaces: leg });
  } catch (e) {
    console.warn('attended refer error', e);
  }
  // The peers end both calls once the transfer is done.
  own(leg).consultOf = null;
  return Promise.resolve();
}

// Ends the consult leg and takes the held call off hold: the user goes back.
function cancelConsult(legId) {
  const leg = consultLeg(legId);
  if (leg) {
    const held = own(leg).consultOf;
    own(leg).consultOf = null;
    try { leg.terminate(); } catch (e) { /* ignored */ }
    if (held && !held.isEnded()) setHold(held, false);
  }
  return Promise.resolve();
}

// Adds or removes the camera track before the re-offer: the library's
// renegotiation does not acquire or drop media by itself.  Rejects with the
// web view's error when the camera cannot be opened.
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

// Video belongs to one call: during a call the toggle switches that call's
// video; outside one it sets what the next call placed or answered asks
// for.  A camera that cannot be opened leaves video off and rejects with the
// web view's error.
async function toggleVideo(id) {
  const s = session(id);
  if (!(s && s.connection && s.isEstablished && s.isEstablished())) {
    state.videoEnabled = !state.videoEnabled;
    send('VideoState', { enabled: state.videoEnabled });
    return state.videoEnabled;
  }
  const enabled = !own(s).video;
  await updateCamera(s.connection, enabled);
  own(s).video = enabled;
  try {
    s.renegotiate({ useUpdate: false, mediaConstraints: { audio: true, video: enabled } });
  } catch (e) {
    console.warn('video renegotiate error', e);
  }
  send('VideoState', { enabled, call_id: callId(s) });
  sendCallState('idle', s);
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

function setDoNotDisturb(on) {
  state.doNotDisturb = !!on;
  return Promise.resolve();
}

function setInputDevice(id) {
  state.inputId = id === undefined || id === null ? '' : String(id);
  return Promise.resolve();
}

// The devices calls use: the chosen microphone and speaker ('' for the default).
const chosenDevices = () => ({ input: state.inputId, output: state.outputId });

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
  listAudioDevices, setInputDevice, setOutputDevice, chosenDevices, setDoNotDisturb,
};
