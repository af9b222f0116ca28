// A fake of the SIP library (its user agents and calls, which record what
// they were asked and whose events a test emits), of the media of calls and
// of Web Audio, for the engine's tests (test/engine.test.js).
import { EventEmitter } from 'node:events';

// A library call: an event emitter with the methods the engine uses, which
// records what it was asked.  Its events are emitted by the test.
let calls = 0;
export class FakeCall extends EventEmitter {
  constructor({ direction = 'outgoing', user = '1002' } = {}) {
    super();
    this.id = `call-${++calls}`;
    this.direction = direction;
    this.remote_identity = { uri: { user, toString: () => `sip:${user}@example.org` }, display_name: '' };
    this.connection = null;
    this.ended = false;
    this.established = false;
    this.held = false;
    this.refusals = 0; // hold and unhold requests still to be refused (an offer under way)
    this.offerPending = false; // another offer of the call under way
    this.did = [];
    this.reinvites = []; // the refreshes asked for: { ice, answer(ok) }
  }

  isEnded() { return this.ended; }
  isInProgress() { return !this.ended && !this.established; }
  isEstablished() { return this.established; }
  isOnHold() { return { local: this.held, remote: false }; }
  isMuted() { return { audio: !!this.muted }; }
  hold() { return this.change('hold', true); }
  unhold() { return this.change('unhold', false); }
  // As the library does: the sender's track switched off while held or
  // muted, then the event.
  change(name, held) {
    this.did.push(name);
    if (this.refusals > 0) {
      this.refusals--;
      return false;
    }
    this.held = held;
    this.sending(!held && !this.muted);
    this.emit(name, { originator: 'local' });
    return true;
  }
  mute() {
    this.muted = true;
    this.sending(false);
    this.emit('muted');
  }
  unmute() {
    this.muted = false;
    this.sending(!this.held);
    this.emit('unmuted');
  }
  sending(on) {
    const senders = this.connection && this.connection.getSenders ? this.connection.getSenders() : [];
    senders.forEach((x) => { x.track.enabled = on; });
  }
  terminate(options) {
    this.did.push(['terminate', options]);
    this.ended = true;
  }
  answer(options) { this.did.push(['answer', options]); }
  // The library's own refresh: a re-INVITE with the handlers it is given.
  isReadyToReOffer() { return !this.offerPending; }
  _sendReinvite({ rtcOfferConstraints, eventHandlers }) {
    this.reinvites.push({
      ice: !!(rtcOfferConstraints && rtcOfferConstraints.iceRestart),
      answer: (ok) => (ok ? eventHandlers.succeeded() : eventHandlers.failed()),
    });
  }
  onTransportError() { this.did.push('transport error: ended'); }
  refer(target, options) {
    this.did.push(['refer', target]);
    this.referOptions = options;
  }
}

// The library: agents that record what they were asked, announce the calls
// they place, and keep the messages they were handed.
export function fakeLibrary() {
  const agents = [];
  class UA extends EventEmitter {
    constructor(config) {
      super();
      this.config = config;
      this.connected = false;
      this.did = [];
      this.messages = [];
      this.placed = [];
      this.registered = false;
      this.transport = { connecting: false, isConnecting: () => this.transport.connecting,
        connect: () => this.did.push('connect now') };
      // As the library's: connected while its connection is open.
      this.on('connected', () => { this.connected = true; });
      this.on('disconnected', () => { this.connected = false; });
      this.on('registered', () => { this.registered = true; });
      this.on('unregistered', () => { this.registered = false; });
      agents.push(this);
    }
    isRegistered() { return this.registered; }
    unregister() { this.did.push('unregister'); }
    start() { this.did.push('start'); }
    stop() { this.did.push('stop'); }
    register() { this.did.push('register'); }
    isConnected() { return this.connected; }
    call(target, options) {
      const s = new FakeCall({ user: target.slice('sip:'.length).split('@')[0] });
      this.placed.push(s);
      s.target = target;
      s.options = options;
      this.emit('newRTCSession', { originator: 'local', session: s, request: {} });
      return s;
    }
    sendMessage(target, body, options) {
      if (target.includes(' ')) throw new Error('Invalid target');
      this.messages.push({ target, body, ...options.eventHandlers });
    }
    // The message-waiting subscription each registration makes (test/subscriptions.test.js follows it).
    subscribe() {
      return Object.assign(new EventEmitter(), { C: {}, subscribe() {}, terminate() {}, _terminateDialog() {} });
    }
  }
  class WebSocketInterface {
    constructor(url) { this.url = url; }
  }
  return { UA, WebSocketInterface, C: { causes: { CONNECTION_ERROR: 'Connection Error', RTP_TIMEOUT: 'RTP Timeout' } }, agents };
}

// The media of calls: a capture per call, or the web view's refusal.
export function fakeMedia() {
  const media = {
    refusal: null,
    released: [],
    stopped: [],
    audioConstraint: () => true,
    async open(video) {
      if (media.refusal) throw media.refusal;
      return { stream: { id: `capture-${calls}` }, video: !!video };
    },
    release: (stream) => media.released.push(stream),
    // A fresh capture of a device: its track carries 'mic:<id>'.
    input: '',
    captureRefusal: null,
    async capture(id) {
      if (media.captureRefusal) throw media.captureRefusal;
      const track = { kind: 'audio', enabled: true, micOf: id, stop() { this.stopped = true; } };
      return { getAudioTracks: () => [track], getTracks: () => [track] };
    },
    async setInputDevice(id) { media.input = id; },
    chosenDevices: () => ({ input: media.input, output: '' }),
    stopCapture: (capture) => media.stopped.push(capture),
    attachRemote() {},
    show() {},
    forget: (call) => media.apart.delete(call),
    // Calls heard on an element of their own (a conference).
    apart: new Set(),
    hearApart: (call, on) => (on ? media.apart.add(call) : media.apart.delete(call)),
  };
  return media;
}

// Web Audio as the mixer uses it, recording the graph: each node knows the
// nodes that feed it, so a test can ask what a track carries.
export function fakeWebAudio() {
  const contexts = [];
  const node = (fields = {}) => {
    const made = { inputs: new Set(), ...fields };
    made.connect = (to) => {
      to.inputs.add(made);
      return to;
    };
    made.disconnect = (to) => {
      for (const n of to ? [to] : audio.nodes) n.inputs.delete(made);
    };
    audio.nodes.push(made);
    return made;
  };
  const param = (value) => ({ value, steps: [], setValueAtTime(v, at) { this.steps.push([v, at]); } });
  const audio = {
    nodes: [],
    contexts,
    createContext() {
      const context = {
        state: 'running', currentTime: 0, closed: false,
        close: async () => { context.closed = true; },
        createGain: () => node({ gain: param(1) }),
        createOscillator: () => node({ oscillator: true, frequency: param(440), running: false,
          start() { this.running = true; }, stop() { this.running = false; } }),
        createMediaStreamSource: (stream) => node({ stream }),
        createMediaStreamDestination() {
          const track = { kind: 'audio', enabled: true, stop() { this.stopped = true; } };
          const destination = node({ stream: { getAudioTracks: () => [track] } });
          track.destination = destination;
          return destination;
        },
      };
      contexts.push(context);
      return context;
    },
  };
  return audio;
}

// What a far end hears through `track`: 'mic:<user>' for the microphone of
// the call with that user, 'remote:<user>' for what that user says, 'tone';
// nothing through a track switched off or a gain at 0.
export function carried(track) {
  if (!track || !track.enabled || track.stopped) return [];
  if (!track.destination) return [`mic:${track.micOf}`];
  const found = new Set();
  const walk = (n) => {
    if (n.gain && n.gain.value === 0 && !n.gain.steps.length) return;
    if (n.oscillator) found.add(n.running ? 'tone' : 'stopped tone');
    else if (n.stream && n.stream.tracks) {
      n.stream.tracks.forEach((t) => found.add(t.micOf ? `mic:${t.micOf}` : `remote:${t.remoteOf}`));
    }
    n.inputs.forEach(walk);
  };
  track.destination.inputs.forEach(walk);
  return [...found].sort();
}
