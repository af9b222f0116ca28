// The app shell ZXApp: it wires the page's owners to the engine's events and
// to each other, and moves between screens as they need.  The owners are
// the account (js/account.js), the calls (js/calls.js), the conversations
// (js/chat-store.js), the contacts (js/contacts.js) and the tones
// (js/tones.js); screens import the owners they read and open each other
// through the router (js/router.js).  The shell also follows the links
// handed to the program: a number for the dialpad, a portal sign-in (asked
// first while another account is signed in).

import { createCalls } from './calls.js';
import { createAccount } from './account.js';
import { chatStore } from './chat-store.js';
import { watchAttention } from './attention.js';
import { readLink } from './links.js';
import { show, open, visibleScreen } from './router.js';
import { ask } from './dialog.js';
import { createTone, audioContext, setToneOutput, ringtone, RINGBACK, BUSY } from './tones.js';
import { createAvailability } from './availability.js';
import { watchAutoAnswer } from './auto-answer.js';
import { loadPrefs, savePrefs } from './prefs.js';
import { missedCalls } from './missed-calls.js';
import { createContacts } from './contacts.js';

function notify(name, detail) {
  document.dispatchEvent(new CustomEvent(name, { detail }));
}

// Every call of the page.  Each row written is announced
// ("zx:history-changed"), for the missed-call count.
export const calls = createCalls({
  engine: ZX,
  log: (remote, duration, direction) =>
    ZX.logCall(remote, duration, direction).then(() => notify('zx:history-changed')),
});

// The signed-in account and its registration.
export const account = createAccount({ facade: ZX, page: window, notify });

// The address book: names for the numbers every screen shows.
export const contacts = createContacts({ request: ZX.contacts, listen: ZX.listen });

// Do not disturb and automatic answer.
export const availability = createAvailability({ prefs: { load: loadPrefs, save: savePrefs } });
export const autoAnswer = watchAutoAnswer({ calls, availability });

const ZXApp = {
  get registrationState() {
    return account.state();
  },
  activeCall: null,
  calls,
  account,
  availability,
  contacts,
  show,
  open,
  startRingtone: ringtone.start,
  stopRingtone: ringtone.stop,
  // Where the tones sound: an audio node standing for the chosen speaker.
  ringtoneContext: audioContext,
  setRingtoneOutput: setToneOutput,
};
window.ZXApp = ZXApp;

// ---------------------------------------------------------------- the account

// "ok" moves the login to the dialpad; "failed" moves any screen to the
// login, except while a call still needs its screen (the login follows once
// the calls are over).
account.subscribe((state) => {
  const visible = visibleScreen();
  if (state === 'ok') {
    if (!visible || visible === 'login') show('dialpad');
  } else if (state === 'failed') {
    if (visible !== 'login' && !calls.screen()) show('login');
  }
});

// ---------------------------------------------------------------- the calls

const ringback = createTone(RINGBACK);
const busyTone = createTone(BUSY);
// The outcome whose tone has been played: each plays once.
let toneOf = null;

// The tones of the calls: the ringtone while a call rings, the ringback
// while a placed call rings without media of its own, the busy tone once
// for a busy callee.  The ringback never plays while the user talks.
function followTones() {
  if (calls.ringing()) ringtone.start();
  else ringtone.stop();
  if (calls.ringback()) ringback.start();
  else ringback.stop();
  const outcome = calls.outcome();
  if (outcome !== toneOf) {
    busyTone.stop();
    if (outcome && outcome.tone === 'busy') busyTone.start();
    toneOf = outcome;
  }
}

// The screen the calls asked for last: the shell moves only when that
// changes, so a report about another call does not take the user away.
let callScreen = null;
const ACTIVE_STATES = { ringing: 'incoming', answering: 'incoming', dialing: 'dialing', connected: 'connected' };

// Tones, `activeCall` and the screen, after any change of the calls.
function followCalls(released = false) {
  const wanted = calls.screen();
  const shown = wanted === 'incoming' ? calls.waiting() : calls.front();
  ZXApp.activeCall = shown ? { remote: shown.remote, display: shown.display, state: ACTIVE_STATES[shown.state], id: shown.id } : null;
  followTones();
  if (wanted && wanted !== callScreen) show(wanted);
  else if (!wanted && (released || callScreen)) show(account.state() === 'failed' ? 'login' : 'dialpad');
  callScreen = wanted;
}
calls.subscribe(() => followCalls());

function onCallState(payload) {
  const announced = calls.report(payload);
  if (announced) notify('zx:call', announced);
  followCalls(announced && announced.state === 'released');
}

// ---------------------------------------------------------------- messages

// A received message goes to the chat store; the host tells the user unless
// its thread is shown in the window, or the user is not to be disturbed.
function onMessageReceived(payload) {
  const store = chatStore();
  const message = store.receive(payload);
  if (!message || availability.dnd()) return;
  const shown = visibleScreen() === 'chat-thread' && store.openPeer() === message.peer;
  ZX.attention.messageReceived(message.peer, message.text, shown).catch((e) => console.warn('[chats] attention failed:', e));
}

// ---------------------------------------------------------------- events

const HANDLERS = {
  RegistrationState: (payload) => account.report(payload),
  CallState: onCallState,
  TransferState: (payload) => calls.reportTransfer(payload),
  MessageReceived: onMessageReceived,
  MessageSent: (payload) => chatStore().outcome(payload),
  MessageFailed: (payload) => chatStore().outcome(payload),
};

function onDelivery(delivery) {
  const payload = delivery && delivery.payload;
  if (!payload) return;
  notify('zx:event', payload);
  const handle = Object.hasOwn(HANDLERS, payload.type) ? HANDLERS[payload.type] : null;
  if (handle) handle(payload);
}

// ---------------------------------------------------------------- the shell

// The tray shows the registration, the account, the missed calls and do not
// disturb; its "Do not disturb" item flips the same switch as the settings.
function tellShell() {
  const signedIn = account.domain() ? `${account.extension()}@${account.domain()}` : '';
  ZX.shell.status(account.state(), signedIn, missedCalls().count(), availability.dnd())
    .catch((e) => console.warn('[shell] status refused:', e));
}
account.subscribe(tellShell);
missedCalls().subscribe(tellShell);
availability.subscribe(({ dnd }) => {
  ZX.setDoNotDisturb(dnd);
  tellShell();
});
ZX.setDoNotDisturb(availability.dnd());
ZX.listen('shell://action', (delivery) => {
  const payload = delivery && delivery.payload;
  if (payload && payload.action === 'dnd' && typeof payload.on === 'boolean') availability.setDnd(payload.on);
});

// ---------------------------------------------------------------- links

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
  const toFront = !calls.screen() && visibleScreen() !== 'login';
  open('dialpad', { number }, { show: toFront });
}

// A portal sign-in from a link.  Any web page can open such a link, so while
// an account is signed in the user is asked first, and nothing changes
// unless they agree.
async function signInFromLink(token) {
  if (!account.signedIn()) {
    if (await account.signInWithToken(token)) show('dialpad');
    return;
  }
  const creds = await account.exchange(token, { save: false });
  if (!creds) return;
  const replaced = `${account.extension()}@${account.domain()}`;
  const agreed = await ask(`Sign in as ${creds.extension}@${creds.domain}? This replaces ${replaced}.`, { yes: 'Sign in', no: 'Cancel' });
  if (!agreed) return;
  await account.signIn(creds.domain, creds.extension, creds.password);
  show('dialpad');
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
      await signInFromLink(token);
    } catch (e) {
      console.warn('[links] portal sign-in failed:', e);
    }
  }
}

// ---------------------------------------------------------------- start

// The start page's token, else the saved account, else a zirvex: link's
// token, else the login.  A link's token never silently replaces the saved
// account: with one, the link is followed afterwards and asks first.
// Answers the links left to follow.
async function boot(launched) {
  const fromLink = launched.find((link) => link.token);
  try {
    const token = new URLSearchParams(location.search).get('token');
    if (await account.boot(token)) {
      show('dialpad');
      return launched;
    }
    if (fromLink && (await account.signInWithToken(fromLink.token).catch((e) => {
      console.warn('[ZX boot] token handling failed:', e);
      return false;
    }))) {
      show('dialpad');
      return launched.filter((link) => link !== fromLink);
    }
    show('login');
  } catch (e) {
    console.error('[ZX boot] fatal:', e);
    show('login');
  }
  return launched.filter((link) => !link.token);
}

ZX.listen('linphone:event', onDelivery);
ZX.listen('deep-link://new-url', (delivery) => {
  const links = delivery && Array.isArray(delivery.payload) ? delivery.payload : [];
  links.forEach((link) => followLink(readLink(link)));
});
watchAttention({ calls, attention: ZX.attention, listen: ZX.listen, open, contacts });

// Deferred module scripts (the screens) have all run by then.
const screensReady = new Promise((resolve) => {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', resolve, { once: true });
  else resolve();
});

launchLinks().then(async (launched) => {
  const left = await boot(launched);
  tellShell();
  await screensReady;
  left.forEach(followLink);
});
