// The SIP engine: one JsSIP user agent behind the page-wide object ZXEngine.
// It reports everything as events through the sink the facade hands it and
// never touches the screens.  A classic script: loaded after the SIP library
// and before every module.
(function () {
  'use strict';

  // The two pure rules; identical copies live in js/engine.helpers.js.
  function buildAor(input, domain) {
    const text = String(input).trim();
    if (text.startsWith('sip:')) return text;
    if (text.includes('@')) return 'sip:' + text;
    return 'sip:' + text + '@' + domain;
  }

  function mapSessionState(eventName, direction) {
    const incoming = direction === 'incoming';
    switch (eventName) {
      case 'connecting': return incoming ? 'incoming' : 'outgoing_init';
      case 'sending': return 'outgoing_progress';
      case 'progress': return incoming ? 'incoming' : 'outgoing_ringing';
      case 'accepted': return 'running';
      case 'confirmed': return 'running';
      case 'hold': return 'paused';
      case 'unhold': return 'running';
      case 'ended': return 'released';
      case 'failed': return 'error';
      default: return 'idle';
    }
  }

  // The start page always sets ZX_STUN from the deployment; without it the
  // engine uses no STUN server rather than one the deployment did not name.
  const DEFAULT_STUN = [];
  const CALL_EVENTS = ['connecting', 'sending', 'progress', 'accepted', 'confirmed', 'hold', 'unhold', 'ended', 'failed'];
  // Time allowed for more ICE candidates after the first one: enough for the
  // host candidates, never a wait for a STUN server that does not answer.
  const ICE_GRACE_MS = 10;

  const state = {
    ua: null,
    current: null,
    domain: '',
    sink: null,
    pcConfig: { iceServers: [] },
    consultSession: null,
    consultTarget: '',
    heldSession: null,
    videoEnabled: false,
    playback: null,
    remoteVideo: null,
    outputId: '',
  };

  function send(kind, payload) {
    if (typeof state.sink === 'function') state.sink(kind, payload);
  }

  function nowSeconds() {
    return Math.floor(Date.now() / 1000);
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
    if (!state.remoteVideo) return;
    state.remoteVideo.style.display = 'none';
    state.remoteVideo.srcObject = null;
  }

  function showStream(stream) {
    if (stream.getVideoTracks().some((t) => t.readyState === 'live')) {
      const video = remoteVideoElement();
      if (video.srcObject !== stream) video.srcObject = stream;
      video.style.display = 'block';
    } else {
      if (state.remoteVideo && state.remoteVideo.srcObject === stream) hideRemoteVideo();
      const audio = playbackElement();
      if (audio.srcObject !== stream) audio.srcObject = stream;
    }
  }

  function attachRemoteMedia(pc) {
    if (!pc || pc.__zxAttached) return;
    pc.__zxAttached = true;
    pc.addEventListener('track', (event) => {
      const stream = event.streams && event.streams[0];
      if (!stream) return;
      showStream(stream);
      // Video dropped by a renegotiation: back to audio only.
      stream.addEventListener('removetrack', () => showStream(stream));
      event.track.addEventListener('ended', () => showStream(stream));
    });
  }

  // Sends the INVITE or answer once the first candidates are in, instead of
  // waiting for ICE gathering to end.
  function capIceGathering(session) {
    let timer = null;
    session.on('icecandidate', (event) => {
      if (timer === null) timer = setTimeout(event.ready, ICE_GRACE_MS);
    });
    session.on('sdp', () => {
      clearTimeout(timer);
      timer = null;
    });
  }

  function identity(session) {
    try {
      const remote = (session.remote_identity && session.remote_identity.uri && session.remote_identity.uri.user) || '';
      const display = (session.remote_identity && session.remote_identity.display_name) || remote;
      return { remote: String(remote), display: String(display), id: String(session.id || '') };
    } catch (e) {
      return { remote: '', display: '', id: '' };
    }
  }

  // `call_id` lets the screens tell calls apart (a transfer or consultation
  // has two at once).
  function sendCallState(stateText, who) {
    send('CallState', { state: stateText, remote: who.remote, remote_display: who.display, call_id: who.id });
  }

  function wire(session) {
    state.current = session;
    const direction = session.direction;
    const who = identity(session);
    capIceGathering(session);
    session.on('peerconnection', (event) => attachRemoteMedia(event.peerconnection));
    if (session.connection) attachRemoteMedia(session.connection);

    CALL_EVENTS.forEach((name) => {
      session.on(name, () => {
        sendCallState(mapSessionState(name, direction), who);
        if (name === 'ended' || name === 'failed') callFinished(session);
      });
    });

    // The peer transfers us: call the target it names, like any other call,
    // and leave this one once the new call is up.
    session.on('refer', (event) =>
      event.accept((next) => next.on('confirmed', () => {
        if (!session.isEnded()) session.terminate();
      }), mediaOptions(state.videoEnabled)));
    // A third party takes this call over (attended transfer by the peer).
    session.on('replaces', (event) => event.accept((replacing) => { replacing.__zxReplaces = session; }));
    return who;
  }

  function callFinished(session) {
    if (session === state.consultSession) {
      state.consultSession = null;
      return;
    }
    if (state.current === session) {
      state.current = null;
      hideRemoteVideo();
    } else if (state.current && state.current.isEstablished && state.current.isEstablished()) {
      // Another call took over (a transfer): the screens show it again.
      const who = identity(state.current);
      sendCallState('running', who);
    }
  }

  function register(domain, extension, password) {
    if (state.ua) {
      // Only one agent answers for the account.
      const old = state.ua;
      state.ua = null;
      old.removeAllListeners();
      try { old.stop(); } catch (e) { /* already stopped */ }
    }
    state.domain = String(domain);
    const stun = Array.isArray(window.ZX_STUN) ? window.ZX_STUN : DEFAULT_STUN;
    state.pcConfig = { iceServers: stun.map((urls) => ({ urls })) };

    const socket = new JsSIP.WebSocketInterface(window.ZX_WSS);
    const ua = new JsSIP.UA({
      sockets: [socket],
      uri: 'sip:' + extension + '@' + domain,
      password: password,
      register: true,
      register_expires: 300,
      session_timers: false,
    });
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
      const session = e.session;
      const who = wire(session);
      if (session.direction !== 'incoming') return;
      if (session.__zxReplaces) {
        session.answer(mediaOptions(state.videoEnabled));
        return;
      }
      sendCallState('incoming', who);
    });
    ua.on('newMessage', (e) => {
      if (!e || e.originator !== 'remote') return;
      const request = e.request || {};
      const peer = (request.from && request.from.uri && request.from.uri.user) || '';
      send('MessageReceived', { peer: String(peer), display: String(peer), text: String(request.body || ''), time: nowSeconds() });
    });

    send('RegistrationState', { state: 'progress', message: '' });
    ua.start();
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

  function accept() {
    const s = state.current;
    if (s && s.direction === 'incoming') s.answer(mediaOptions(state.videoEnabled));
    return Promise.resolve();
  }

  function hangup() {
    if (state.current) state.current.terminate();
    return Promise.resolve();
  }

  function hold() {
    if (state.current) state.current.hold();
    return Promise.resolve();
  }

  function resume() {
    if (state.current) state.current.unhold();
    return Promise.resolve();
  }

  function setMuted(muted) {
    const s = state.current;
    if (s) {
      if (muted) s.mute({ audio: true });
      else s.unmute({ audio: true });
    }
    return Promise.resolve();
  }

  function sendDtmf(digit) {
    if (state.current) state.current.sendDTMF(String(digit));
    return Promise.resolve();
  }

  function transfer(target) {
    const s = state.current;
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

  function startConsult(target) {
    if (!state.ua || !state.current) return Promise.reject('no active call');
    const held = state.current;
    state.heldSession = held;
    try { held.hold(); } catch (e) { /* ignored */ }
    const consultTarget = String(target);
    const options = { mediaConstraints: { audio: audioConstraint(), video: false }, pcConfig: state.pcConfig };
    const leg = state.ua.call(buildAor(target, state.domain), options);
    state.consultSession = leg;
    state.consultTarget = consultTarget;
    if (leg.connection) attachRemoteMedia(leg.connection);
    leg.on('peerconnection', (e) => attachRemoteMedia(e.peerconnection));
    leg.on('confirmed', () =>
      send('CallState', { state: 'consulting', remote: consultTarget, remote_display: consultTarget, call_id: String(leg.id || '') }));
    leg.on('failed', () => {
      if (state.consultSession === leg) state.consultSession = null;
      resumeHeld();
    });
    leg.on('ended', () => {
      if (state.consultSession === leg) state.consultSession = null;
      // Ended without a completed transfer: the held call is ours again.
      if (state.heldSession === held) resumeHeld();
    });
    return Promise.resolve();
  }

  // Takes the held call off hold and makes it the current call again.
  function resumeHeld() {
    const held = state.heldSession;
    state.heldSession = null;
    if (!held || held.isEnded()) return;
    try { held.unhold(); } catch (e) { /* ignored */ }
    state.current = held;
    sendCallState('running', identity(held));
  }

  function completeAttendedTransfer() {
    const held = state.heldSession;
    const leg = state.consultSession;
    if (!held || !leg) return Promise.reject('no consult in progress');
    try {
      held.refer(leg.remote_identity.uri.toString(), { replaces: leg });
    } catch (e) {
      console.warn('attended refer error', e);
    }
    state.consultSession = null;
    state.heldSession = null;
    return Promise.resolve();
  }

  function cancelConsult() {
    const leg = state.consultSession;
    state.consultSession = null;
    if (leg) {
      try { leg.terminate(); } catch (e) { /* ignored */ }
    }
    resumeHeld();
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

  async function toggleVideo() {
    state.videoEnabled = !state.videoEnabled;
    const enabled = state.videoEnabled;
    const s = state.current;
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
    init, register, unregister, call, accept, hangup, hold, resume, setMuted, sendDtmf, transfer,
    redirect: transfer, startConsult, completeAttendedTransfer, cancelConsult, toggleVideo, sendMessage,
    listAudioDevices, setInputDevice, setOutputDevice,
  };
})();
