// The app shell: it builds and wires, and decides nothing itself.  It starts
// the page's owners (each made in its own module: the account, the call list,
// the call history, the address book, the conversations, the missed-call
// count, the voicemail, the busy lamps, the availability, the devices, the
// window's switches), wires them to the engine's events, to each other and to
// the rules that follow them (the screens the account and the calls need in
// js/shell/screen-follower.js, the tray in js/desktop/tray.js, the desktop's
// attention in js/desktop/attention.js, the headset's buttons in
// js/desktop/headset-buttons.js).  It
// publishes the page's face, window.ZXApp, and the document notifications
// for listeners outside the page's modules ("zx:registration" from the
// account, "zx:call", "zx:event", "zx:history-changed"); the page's own
// modules follow the owners through `subscribe`.

import { ZX } from './bridge.js';
import { account } from './account/page-account.js';
import { calls, recorder } from './calls/page-calls.js';
import { callHistory } from './calls/call-history.js';
import { contacts } from './contacts/page-address-book.js';
import { conversations } from './messages/page-conversations.js';
import { missedCalls } from './calls/missed-calls.js';
import { voicemail } from './messages/voicemail.js';
import { busyLamps } from './contacts/page-busy-lamps.js';
import { availability } from './calls/availability.js';
import { devices } from './desktop/page-devices.js';
import { windowSettings } from './desktop/window-settings.js';
import { createTone, audioContext, ringtone, ringtoneEnabled, RINGBACK, BUSY } from './desktop/tones.js';
import { watchCallTones } from './calls/call-tones.js';
import { watchAttention, watchVoicemail, messageArrived } from './desktop/attention.js';
import { watchHeadset } from './desktop/headset-buttons.js';
import { watchTray } from './desktop/tray.js';
import { watchConnectivity } from './desktop/connectivity.js';
import { watchAnnouncements, pageVoice } from './desktop/announcements.js';
import { followLinks } from './account/link-actions.js';
import { boot } from './account/boot.js';
import { useScreens, show, open, visibleScreen } from './shell/router.js';
import { SCREENS } from './screens/index.js';
import { createShortcuts } from './shell/shortcuts.js';
import { watchEscape } from './shell/screen-keys.js';
import { followScreens } from './shell/screen-follower.js';

function notify(name, detail) {
  document.dispatchEvent(new CustomEvent(name, { detail }));
}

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
  // Where the tones sound.
  ringtoneContext: audioContext,
};
window.ZXApp = ZXApp;

// The screens, each built when first shown; the start page's first now.
useScreens(SCREENS);

// ---------------------------------------------------------------- the screens

const screens = followScreens({
  account, calls, show, visibleScreen, active: (call) => { ZXApp.activeCall = call; },
});

// ---------------------------------------------------------------- the calls

watchCallTones({ calls, ringtone, ringback: createTone(RINGBACK), busy: createTone(BUSY) });

// The call shortcuts work wherever the focus is, before any control hears the key.
document.addEventListener('keydown', createShortcuts({ calls }), true);

calls.subscribe(() => screens.follow());

// A release moves to the dialpad (or the login) once every subscriber and
// listener has heard of it while the screen it came from was still shown.
function onCallState(payload) {
  const announced = calls.report(payload);
  if (announced) notify('zx:call', announced);
  screens.follow(!!announced && announced.state === 'released');
}

callHistory.subscribe(() => notify('zx:history-changed'));

// What the screen reader is told of the calls, the registration and the messages.
const announcements = watchAnnouncements({
  calls, account, contacts, recorder, devices, say: pageVoice({ document, announce: (text) => ZX.announce.say(text) }),
});

// ---------------------------------------------------------------- messages

// A received message goes to the chat store, and asks for the desktop's attention.
function onMessageReceived(payload) {
  const store = conversations;
  const message = store.receive(payload);
  if (!message) return;
  messageArrived({
    message,
    onScreen: visibleScreen() === 'chat-thread' && store.openPeer() === message.peer,
    attention: ZX.attention,
    quiet: availability.dnd,
    shown: announcements.messageShown,
  });
}

// ---------------------------------------------------------------- events

const HANDLERS = {
  RegistrationState: (payload) => account.report(payload),
  CallState: onCallState,
  TransferState: (payload) => calls.reportTransfer(payload),
  CallQuality: (payload) => calls.reportQuality(payload),
  CallRecovery: (payload) => calls.reportRecovery(payload),
  CallPath: (payload) => calls.reportPath(payload),
  MessageReceived: onMessageReceived,
  MessageSent: (payload) => conversations.outcome(payload),
  MessageFailed: (payload) => conversations.outcome(payload),
  MessageWaiting: (payload) => voicemail.report(payload),
  BusyLamp: (payload) => busyLamps.report(payload),
};

function onDelivery(delivery) {
  const payload = delivery && delivery.payload;
  if (!payload) return;
  notify('zx:event', payload);
  const handle = Object.hasOwn(HANDLERS, payload.type) ? HANDLERS[payload.type] : null;
  if (handle) handle(payload);
}

// Escape goes back from a screen that has a way back.
watchEscape({ visibleScreen, container: (name) => document.getElementById('screen-' + name) });

// ---------------------------------------------------------------- the shell

const tray = watchTray({ shell: ZX.shell, account, missed: missedCalls(), voicemail, availability });
// The mailbox is the account's: another account, or none, starts afresh.
account.switched(() => voicemail.clear());
availability.subscribe(({ dnd }) => ZX.setDoNotDisturb(dnd));
ZX.setDoNotDisturb(availability.dnd());
// The tray's "Do not disturb" item flips the same switch as the settings.
ZX.listen('shell://action', (delivery) => {
  const payload = delivery && delivery.payload;
  if (payload && payload.action === 'dnd' && typeof payload.on === 'boolean') availability.setDnd(payload.on);
});

// ---------------------------------------------------------------- start

// What was chosen at an earlier start is in use before any call: the
// ringtone's switch (and its page-wide mirror), the devices, the window's
// switches, the conversations (the old local store taken in at the first start).
ringtoneEnabled();
devices.start();
windowSettings.start();
conversations.start();

ZX.listen('linphone:event', onDelivery);
ZX.listen('deep-link://new-url', (delivery) => followLinks(delivery && delivery.payload));
watchAttention({ calls, attention: ZX.attention, listen: ZX.listen, open, contacts });
watchHeadset({ calls, headset: ZX.headset, listen: ZX.listen });
watchVoicemail({ voicemail, attention: ZX.attention, quiet: availability.dnd });
watchConnectivity(ZX);

boot().then(tray.tell);
