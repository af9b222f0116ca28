// The SIP engine: one JsSIP user agent behind the page-wide object ZXEngine.
// It reports facts about each call, by the call's id, through the sink the
// facade hands it, and never touches the screens: which call is shown and
// acted on belongs to the page's call list (js/calls.js), which names the
// call in every operation.  A module that runs before the facade.
//
// This module only assembles the engine from its parts in js/sip/, handing
// them the page's own objects (the SIP library, the media devices, the
// document); the parts keep no state of their own outside what they answer,
// so that the tests run them under node with a fake library and fake media.
import { loadLibrary } from './sip/library.js';
import { createAgent } from './sip/agent.js';
import { createMedia } from './sip/media.js';
import { createSessions } from './sip/sessions.js';
import { createTransfers } from './sip/transfers.js';
import { createMessages } from './sip/messages.js';

// The page's modules start with this one's (for the start-up figures).
performance.mark('zx:page-modules-start');

let sink = null;
const send = (kind, payload) => {
  if (typeof sink === 'function') sink(kind, payload);
};

// Registering waits for the library, which comes after the first paint.
const library = loadLibrary(window);
const media = createMedia({ devices: navigator.mediaDevices, document, MediaStream: window.MediaStream });
const agent = createAgent({
  library,
  // The start page sets both from the deployment (a benchmark may change the
  // STUN servers before signing in).
  server: () => ({ socket: window.ZX_WSS, stun: window.ZX_STUN }),
  send,
  onSession: (event) => sessions.adopt(event),
  onMessage: (event) => messages.receive(event),
  onConnectionLost: (cause) => sessions.dropEstablished(cause),
});
const sessions = createSessions({ agent, media, send });
const transfers = createTransfers({ sessions, agent, media, send });
const messages = createMessages({ agent, send });

function init(options) {
  if (options && typeof options.onEvent === 'function') sink = options.onEvent;
}

window.ZXEngine = {
  init,
  connectAhead: agent.connectAhead,
  dropAhead: agent.dropAhead,
  register: agent.register,
  unregister: agent.unregister,
  call: sessions.call,
  accept: sessions.accept,
  hangup: sessions.hangup,
  hold: sessions.hold,
  resume: sessions.resume,
  setMuted: sessions.setMuted,
  sendDtmf: sessions.sendDtmf,
  transfer: transfers.transfer,
  redirect: transfers.transfer,
  startConsult: transfers.startConsult,
  completeAttendedTransfer: transfers.completeAttendedTransfer,
  cancelConsult: transfers.cancelConsult,
  toggleVideo: sessions.toggleVideo,
  sendMessage: messages.sendMessage,
  listAudioDevices: media.listAudioDevices,
  setInputDevice: media.setInputDevice,
  setOutputDevice: media.setOutputDevice,
  chosenDevices: media.chosenDevices,
  setDoNotDisturb: sessions.setDoNotDisturb,
};
