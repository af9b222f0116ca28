// The app shell ZXApp: screen router, event hub (linphone:event to document
// notifications), ringtone, and the boot sequence.

const SCREENS = ['login', 'dialpad', 'call', 'incoming', 'history', 'settings', 'chats', 'chat-thread'];

const REGISTRATION_STATES = {
  ok: 'ok', registered: 'ok',
  failed: 'failed', error: 'failed',
  progress: 'progress', in_progress: 'progress',
  cleared: 'none', none: 'none',
};

const INCOMING = ['incoming', 'incomingcall'];
const CONNECTED = ['connected', 'running', 'streamsrunning'];
const RELEASED = ['released', 'error', 'end'];

function container(name) {
  return document.getElementById('screen-' + name);
}

function notify(name, detail) {
  document.dispatchEvent(new CustomEvent(name, { detail }));
}

function visibleScreen() {
  return SCREENS.find((name) => {
    const el = container(name);
    return el && !el.classList.contains('hidden');
  });
}

function show(name) {
  if (!SCREENS.includes(name)) return;
  for (const screen of SCREENS) {
    const el = container(screen);
    if (el) el.classList.toggle('hidden', screen !== name);
  }
  // Focus left in a hidden screen would take keys meant for this one (Enter
  // on the hidden Connect button would sign in again).
  const focused = document.activeElement;
  const shown = container(name);
  if (focused && focused !== document.body && shown && !shown.contains(focused)) focused.blur();
}

// Ringtone: two sine tones, 2 s on and 4 s off, synthesised with Web Audio.
const ringtone = { context: null, wanted: false, timer: null, pairs: [], output: null };

function audioContext() {
  if (!ringtone.context) {
    const Context = window.AudioContext || window.webkitAudioContext;
    ringtone.context = new Context();
  }
  return ringtone.context;
}

function burst() {
  const context = audioContext();
  const gain = context.createGain();
  gain.gain.value = 0.15;
  gain.connect(ringtone.output || context.destination);
  const pair = { gain, oscillators: [440, 480].map((frequency) => {
    const osc = context.createOscillator();
    osc.type = 'sine';
    osc.frequency.value = frequency;
    osc.connect(gain);
    osc.start();
    return osc;
  }) };
  ringtone.pairs.push(pair);
  ringtone.timer = setTimeout(() => {
    stopPair(pair);
    ringtone.pairs = ringtone.pairs.filter((p) => p !== pair);
    if (!ringtone.wanted) return;
    ringtone.timer = setTimeout(() => {
      if (ringtone.wanted) burst();
    }, 4000);
  }, 2000);
}

function stopPair(pair) {
  pair.oscillators.forEach((osc) => {
    try { osc.stop(); } catch (e) { /* already stopped */ }
  });
  pair.gain.disconnect();
}

function startRingtone() {
  if (ringtone.wanted) return;
  // The settings switch silences the ringtone.
  if (window._zxRingtoneEnabled === false) return;
  ringtone.wanted = true;
  burst();
}

function stopRingtone() {
  ringtone.wanted = false;
  clearTimeout(ringtone.timer);
  ringtone.timer = null;
  ringtone.pairs.forEach(stopPair);
  ringtone.pairs = [];
}

const ZXApp = {
  registrationState: 'none',
  activeCall: null,
  show,
  startRingtone,
  stopRingtone,
  // The incoming screen's Accept: the ringing call is being answered.
  noteAnswering() {
    if (ZXApp.activeCall) ZXApp.activeCall.answering = true;
  },
  // Where the ringtone sounds: an audio node standing for the chosen speaker.
  ringtoneContext: audioContext,
  setRingtoneOutput(node) {
    ringtone.output = node;
  },
};
window.ZXApp = ZXApp;

function onRegistration(payload) {
  const received = String(payload.state || '').toLowerCase();
  const pageState = REGISTRATION_STATES[received] || received;
  ZXApp.registrationState = pageState;
  notify('zx:registration', { state: pageState, raw: payload });
  const visible = visibleScreen();
  if (pageState === 'ok') {
    if (!visible || visible === 'login') show('dialpad');
  } else if (pageState === 'failed') {
    if (visible !== 'login') show('login');
  }
}

function onCallState(payload) {
  const received = String(payload.state || '').toLowerCase();
  const remote = payload.remote || '';
  const display = payload.remote_display || remote;
  const id = payload.call_id || '';
  if (INCOMING.includes(received)) {
    // The engine reports "incoming" once more while an accepted call is set
    // up: no second ring for it.
    const current = ZXApp.activeCall;
    if (current && current.answering && current.id === id) return;
    ZXApp.activeCall = { remote, display, state: 'incoming', id };
    notify('zx:call', { ...ZXApp.activeCall });
    startRingtone();
    show('incoming');
  } else if (CONNECTED.includes(received)) {
    ZXApp.activeCall = { remote, display, state: 'connected', id };
    notify('zx:call', { ...ZXApp.activeCall });
    stopRingtone();
    show('call');
  } else if (RELEASED.includes(received)) {
    const ended = ZXApp.activeCall;
    ZXApp.activeCall = null;
    notify('zx:call', { state: 'released', remote: ended ? ended.remote : '', id });
    stopRingtone();
    show('dialpad');
  }
}

function onDelivery(delivery) {
  const payload = delivery && delivery.payload;
  if (!payload) return;
  notify('zx:event', payload);
  if (payload.type === 'RegistrationState') onRegistration(payload);
  else if (payload.type === 'CallState') onCallState(payload);
}

const complete = (c) => !!(c && c.domain && c.extension && c.password);

async function boot() {
  try {
    const token = new URLSearchParams(location.search).get('token');
    if (token) {
      try {
        const creds = await ZX.handleToken(token);
        if (complete(creds)) {
          window._zxDomain = creds.domain;
          await ZX.register(creds.domain, creds.extension, creds.password);
          show('dialpad');
          return;
        }
      } catch (e) {
        console.warn('[ZX boot] token handling failed:', e);
      }
    }
    try {
      const creds = await ZX.loadCredentials();
      if (complete(creds)) {
        window._zxDomain = creds.domain;
        ZXApp.registrationState = 'progress';
        await ZX.register(creds.domain, creds.extension, creds.password);
        show('dialpad');
        return;
      }
    } catch (e) {
      console.warn('[ZX boot] loadCredentials failed:', e);
    }
    show('login');
  } catch (e) {
    console.error('[ZX boot] fatal:', e);
    show('login');
  }
}

ZX.listen('linphone:event', onDelivery);
boot();
