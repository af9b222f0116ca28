// The engine assembled from its parts: the object the page publishes as
// ZXEngine (js/engine.js), made here from the SIP library, the media and the
// deployment's server it is handed, so that the tests assemble the same
// engine under node with a fake library and fake media.
import { createAgent } from './agent.js';
import { createSessions } from './sessions.js';
import { createTransfers } from './transfers.js';
import { createMessages } from './messages.js';
import { createRecovery } from './recovery.js';
import { createMessageWaiting } from './message-waiting.js';
import { createBusyLamps } from './lamp-subscriptions.js';
import { createRecordingTap } from './recording-tap.js';
import { createConference } from './conference.js';
import { createCallDevices } from './call-devices.js';
import { createIceServers } from './ice-servers.js';

// The event packages the phone subscribes to or takes within its calls: a
// NOTIFY of one of them outside any subscription is for a subscription it
// does not have (481); of any other, for an event it does not know (489).
const KNOWN_EVENTS = new Set(['message-summary', 'dialog', 'refer']);

// Answers a NOTIFY outside any subscription before the library's own 200,
// unless its owner took it (`status`: 200, 481, or null for no owner).
function answerUnsolicited({ event, request }, status) {
  const answer = status || (KNOWN_EVENTS.has(event && event.event) ? 481 : 489);
  if (answer !== 200) request.reply(answer);
}

/**
 * library: as js/sip/library.js answers it; media: js/sip/media.js's object;
 * mixer: js/sip/mixer.js's object (what a call sends when it is more than
 * the microphone: a conference, the recording tone);
 * connections: js/sip/socket.js's connections;
 * server(): the deployment's `{ socket, stun }`, read at each sign-in;
 * askIceServers(): the host's STUN and TURN servers (cmd_get_ice_servers),
 * or null without a host (the STUN servers of server() then serve);
 * parseXml(text): a DOM document, or null for text that is not well-formed
 * XML (the busy lamps' dialog states); audio: the web view's
 * `{ AudioContext, MediaStream, document }` a recording mixes with (none
 * under node); recoveryRefresh: whether calls refresh their dialogs after a
 * lost connection (js/sip/recovery.js).
 * Events go to the `onEvent` handler init() is given.
 */
export function createEngine({
  library, media, mixer, connections, server, parseXml, audio = null, askIceServers = () => null,
  recoveryRefresh = true,
}) {
  let sink = null;
  const send = (kind, payload) => {
    if (typeof sink === 'function') sink(kind, payload);
  };

  // Without STUN servers from the deployment, none rather than one it did not name.
  const iceServers = createIceServers({ ask: askIceServers, stun: () => server().stun });
  const agent = createAgent({
    library,
    connections,
    server,
    iceServers,
    send,
    onSession: (event) => sessions.adopt(event),
    onMessage: (event) => messages.receive(event),
    onSipEvent: (event) => answerUnsolicited(event, messageWaiting.unsolicited(event)),
    onConnectionLost: () => {
      recovery.connectionLost();
      lamps.connectionLost();
    },
    onConnectionBack: () => recovery.connectionBack(),
    onRegistered: (ua, account) => {
      messageWaiting.registered(ua, account);
      lamps.registered(ua);
    },
  });
  const recovery = createRecovery({
    agent, send, causes: () => library.current().C.causes, refresh: recoveryRefresh,
  });
  const sessions = createSessions({
    agent,
    media,
    send,
    onEstablished: (s) => {
      recovery.watch(s);
      conference.established(s);
    },
    // During a call a dead connection must be known sooner.
    onLiveChanged: (count) => connections.setBusy(count > 0),
  });
  const transfers = createTransfers({ sessions, agent, media, send });
  const conference = createConference({ sessions, media, mixer });
  const callDevices = createCallDevices({ sessions, media, mixer });
  const messages = createMessages({ agent, send });
  const messageWaiting = createMessageWaiting({ send });
  const lamps = createBusyLamps({ send, parseXml });
  const recordingTap = audio ? createRecordingTap({ sessions, audio }) : null;

  function endSubscriptions() {
    messageWaiting.signOut();
    lamps.signOut();
  }

  function init(options) {
    if (options && typeof options.onEvent === 'function') sink = options.onEvent;
  }

  return {
    init,
    connectEarly: agent.connectEarly,
    connectAhead: agent.connectAhead,
    dropAhead: agent.dropAhead,
    // Signing in (the same account again, or another one) and signing out end
    // every subscription of the account before first (Expires: 0), while its
    // connection is still there to carry them.
    register(...account) {
      endSubscriptions();
      return agent.register(...account);
    },
    unregister() {
      endSubscriptions();
      return agent.unregister();
    },
    call: sessions.call,
    accept: sessions.accept,
    hangup: sessions.hangup,
    // Hold, resume and mute act on both calls of a conference.
    hold: conference.hold,
    resume: conference.resume,
    setMuted: conference.setMuted,
    merge: conference.merge,
    // A beep every few seconds into what every far end hears, while recording.
    setRecordingTone: conference.setRecordingTone,
    sendDtmf: sessions.sendDtmf,
    transfer: transfers.transfer,
    redirect: transfers.transfer,
    startConsult: transfers.startConsult,
    completeAttendedTransfer: transfers.completeAttendedTransfer,
    cancelConsult: transfers.cancelConsult,
    toggleVideo: sessions.toggleVideo,
    sendMessage: messages.sendMessage,
    refuseMessages: messages.refuseMessages,
    watchLamps: lamps.watch,
    listAudioDevices: media.listAudioDevices,
    setInputDevice: callDevices.setInputDevice,
    setOutputDevice: callDevices.setOutputDevice,
    chosenDevices: media.chosenDevices,
    setDoNotDisturb: sessions.setDoNotDisturb,
    // The network changed or came back, or the machine woke: connect and
    // register at once, and restart the calls' media paths.
    reconnectNow() {
      recovery.networkChanged();
      sessions.networkChanged();
      return agent.reconnectNow();
    },
    prepareForSleep: agent.prepareForSleep,
    // What a recording hears (the microphone and every call's far end, in
    // one stream), until released.
    recordingStream: () => (recordingTap ? recordingTap.stream() : null),
    releaseRecordingStream: () => recordingTap && recordingTap.release(),
  };
}
