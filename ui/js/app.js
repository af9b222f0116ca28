// The app shell ZXApp: screen router, event hub (linphone:event to document
// notifications), ringtone, and the boot sequence.  The calls themselves
// belong to the call list (js/calls.js): the shell feeds it the engine's
// call reports and moves to the screen the calls need.

import { createCalls } from './calls.js';

const SCREENS = ['login', 'dialpad', 'call', 'incoming', 'history', 'settings', 'chats', 'chat-thread'];

const REGISTRATION_STATES = {
  ok: 'ok', registered: 'ok',
  failed: 'failed', error: 'failed',
  progress: 'progress', in_progress: 'progress',
  cleared: 'none', none: 'none',
};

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

// Every call of the page, shared by the shell and the call screens.
export const calls = createCalls({
  engine: ZX,
  log: (remote, duration, direction) => ZX.logCall(remote, duration, direction),
});

const ZXApp = {
  registrationState: 'none',
  activeCall: null,
  calls,
  show,
  startRingtone,
  stopRingtone,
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
    // A call in progress keeps its screen; the login screen follows once
    // the calls are over.
    if (visible !== 'login' && !calls.screen()) show('login');
  }
}

// The screen the calls asked for last: the shell moves only when that
// changes, so a report about another call does not take the user away.
let callScreen = null;
const ACTIVE_STATES = { ringing: 'incoming', answering: 'incoming', dialing: 'dialing', connected: 'connected' };

function onCallState(payload) {
  const announced = calls.report(payload);
  if (announced) notify('zx:call', announced);
  followCalls(announced && announced.state === 'released');
}

// Ringtone, `activeCall` and the screen, after any change of the calls.
function followCalls(released = false) {
  const wanted = calls.screen();
  const shown = wanted === 'incoming' ? calls.waiting() : calls.front();
  ZXApp.activeCall = shown ? { remote: shown.remote, display: shown.display, state: ACTIVE_STATES[shown.state], id: shown.id } : null;
  if (calls.ringing()) startRingtone();
  else stopRingtone();
  if (wanted && wanted !== callScreen) show(wanted);
  else if (!wanted && (released || callScreen)) show(ZXApp.registrationState === 'failed' ? 'login' : 'dialpad');
  callScreen = wanted;
}
calls.subscribe(() => followCalls());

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
