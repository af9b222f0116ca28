// The app shell ZXApp: screen router, event hub (linphone:event to document
// notifications), ringtone, the boot sequence, and the links handed to the
// program (a number for the dialpad, a portal sign-in).  The calls themselves
// belong to the call list (js/calls.js): the shell feeds it the engine's
// call reports and moves to the screen the calls need.

import { createCalls } from './calls.js';
import { watchAttention } from './attention.js';
import { readLink } from './links.js';
import { createTone, audioContext, setToneOutput, RINGTONE, RINGBACK, BUSY } from './tones.js';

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

// The ringtone (silenced by the settings switch), the ringback of a placed
// call and the busy tone of a busy callee.
const ringtone = createTone(RINGTONE);
const ringback = createTone(RINGBACK);
const busyTone = createTone(BUSY);

function startRingtone() {
  if (window._zxRingtoneEnabled === false) return;
  ringtone.start();
}

const stopRingtone = () => ringtone.stop();

// Every call of the page, shared by the shell and the call screens.  Each
// row written is announced ("zx:history-changed"), for the missed-call count.
export const calls = createCalls({
  engine: ZX,
  log: (remote, duration, direction) =>
    ZX.logCall(remote, duration, direction).then(() => notify('zx:history-changed')),
});

const ZXApp = {
  registrationState: 'none',
  activeCall: null,
  calls,
  show,
  startRingtone,
  stopRingtone,
  // Where the tones sound: an audio node standing for the chosen speaker.
  ringtoneContext: audioContext,
  setRingtoneOutput: setToneOutput,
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

// The outcome whose tone has been played: each plays once.
let toneOf = null;

// The tones of the calls: the ringtone while a call rings, the ringback
// while a placed call rings without media of its own, the busy tone once
// for a busy callee.  The ringback never plays while the user talks.
function followTones() {
  if (calls.ringing()) startRingtone();
  else stopRingtone();
  if (calls.ringback()) ringback.start();
  else ringback.stop();
  const outcome = calls.outcome();
  if (outcome !== toneOf) {
    busyTone.stop();
    if (outcome && outcome.tone === 'busy') busyTone.start();
    toneOf = outcome;
  }
}

// Tones, `activeCall` and the screen, after any change of the calls.
function followCalls(released = false) {
  const wanted = calls.screen();
  const shown = wanted === 'incoming' ? calls.waiting() : calls.front();
  ZXApp.activeCall = shown ? { remote: shown.remote, display: shown.display, state: ACTIVE_STATES[shown.state], id: shown.id } : null;
  followTones();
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
  else if (payload.type === 'TransferState') calls.reportTransfer(payload);
}

const complete = (c) => !!(c && c.domain && c.extension && c.password);

// The portal handoff: answers whether it signed in.
async function signInWithToken(token) {
  const creds = await ZX.handleToken(token);
  if (!complete(creds)) return false;
  window._zxDomain = creds.domain;
  await ZX.register(creds.domain, creds.extension, creds.password);
  show('dialpad');
  return true;
}

// Links the program was opened with, read once at start.
async function launchLinks() {
  try {
    const links = await ZX.currentLinks();
    return Array.isArray(links) ? links.map(readLink) : [];
  } catch (e) {
    console.warn('[links] reading the links failed:', e);
    return [];
  }
}

// A number from a link goes on the dialpad; the user presses Call.  The
// dialpad comes to the front unless a call or the login needs the screen.
function dialFromLink(number) {
  if (!calls.screen() && visibleScreen() !== 'login') show('dialpad');
  notify('zx:dial', { number, call: false });
}

async function followLink({ number, token, ignored }) {
  if (ignored) {
    console.warn('[links] ignored:', ignored);
  } else if (number) {
    dialFromLink(number);
  } else if (calls.list().length) {
    console.warn('[links] ignored: a portal sign-in during a call');
  } else {
    try {
      await signInWithToken(token);
    } catch (e) {
      console.warn('[links] portal sign-in failed:', e);
    }
  }
}

async function boot(launched) {
  try {
    // The start page's token, else one from a zirvex: link.
    const fromLink = launched.find((link) => link.token);
    const token = new URLSearchParams(location.search).get('token') || (fromLink && fromLink.token);
    if (token) {
      try {
        if (await signInWithToken(token)) return;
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
ZX.listen('deep-link://new-url', (delivery) => {
  const links = delivery && Array.isArray(delivery.payload) ? delivery.payload : [];
  links.forEach((link) => followLink(readLink(link)));
});
watchAttention({ calls, attention: ZX.attention, listen: ZX.listen, show });

// Deferred module scripts (the screens) have all run by then.
const screensReady = new Promise((resolve) => {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', resolve, { once: true });
  else resolve();
});

launchLinks().then(async (launched) => {
  await boot(launched);
  await screensReady;
  for (const link of launched) {
    if (link.number) dialFromLink(link.number);
    else if (link.ignored) console.warn('[links] ignored:', link.ignored);
  }
});
