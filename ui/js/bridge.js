// The client facade ZX: the one object the app shell and the screens call,
// which they import from here (it is also published as window.ZX, for the
// start page and readers outside the page's modules).
// Calling, messaging and audio-device operations go to the in-page engine
// whenever it is loaded (this host has no calling commands); everything else
// is a host command over the page-wide ZXHost bridge.  The engine's call
// operations take the call's id as their last argument (js/calls/calls.js names
// the call it acts on); the facade passes it through unchanged.  The host's
// chat requests name the registered domain, which the account publishes as
// the page-wide value _zxDomain: the facade imports no owner, so every owner
// can import the facade.  The page-wide objects are read through globalThis,
// which is the window in the page: a node test that imports an owner gets a
// facade over nothing, which fails only when it is called.

const host = globalThis.ZXHost;
const invoke = (name, args) => host.core.invoke(name, args);
const listen = (channel, handler) => host.event.listen(channel, handler);
// The desktop's attention (notifications, the window's urgency): a host
// without it asks for none.
const attend = (request, args) => (host.attention ? host.attention.request(request, args) : Promise.resolve(null));
// The shell around the window (the tray, the window's settings): a host
// without one asks for nothing.
const shell = (request, args) => (host.shell ? host.shell.request(request, args) : Promise.resolve(null));
// The system's sleep: a host without it waits for nothing.
const power = (request, args) => (host.power ? host.power.request(request, args) : Promise.resolve(null));
// The call recordings' files, kept by the host.
const recordings = (request, args) =>
  host.recordings ? host.recordings.request(request, args) : Promise.reject('recordings are not available');
// The screen reader: a host without it says nothing.
const announce = (request, args) => (host.announce ? host.announce.request(request, args) : Promise.resolve(null));
// The headset's buttons and the media keys: a host without them has none
// to follow and finds no headset.
const headset = (request, args, none = null) =>
  (host.headset ? host.headset.request(request, args) : Promise.resolve(none));
// The address book, kept by the host.
const contacts = (request, args) =>
  host.contacts ? host.contacts.request(request, args) : Promise.reject('contacts are not available');
// The conversations, kept by the host.
const chats = (request, args) =>
  host.chats ? host.chats.request(request, args) : Promise.reject('conversations are not available');

const engine = globalThis.ZXEngine;
const engineInUse = !!engine;

if (engineInUse) {
  // Each engine event goes out on the channel as one flat record.
  engine.init({
    onEvent: (kind, payload) => host.event.emit('linphone:event', Object.assign({ type: kind }, payload)),
  });
}

const registeredDomain = () => globalThis._zxDomain || '';

// With the engine: its operation of the same name; otherwise the host command.
function routed(operation, command, pack) {
  return (...args) => {
    if (engineInUse) return engine[operation](...args);
    return invoke(command, pack ? pack(...args) : undefined);
  };
}

export const ZX = {
  invoke,
  listen,

  // The login opens the connection once it holds a domain, and the agent
  // while it saves the account; the host path has nothing to open ahead.
  connectEarly: () => (engineInUse ? engine.connectEarly() : Promise.resolve()),
  connectAhead: (...args) => (engineInUse ? engine.connectAhead(...args) : Promise.resolve()),
  dropAhead: () => (engineInUse ? engine.dropAhead() : Promise.resolve()),
  register: routed('register', 'cmd_register', (domain, extension, password) => ({ domain, extension, password })),
  unregister: routed('unregister', 'cmd_unregister'),
  call: routed('call', 'cmd_call', (address) => ({ address })),
  accept: routed('accept', 'cmd_accept'),
  hangup: routed('hangup', 'cmd_hangup'),
  hold: routed('hold', 'cmd_hold'),
  resume: routed('resume', 'cmd_resume'),
  setMuted: routed('setMuted', 'cmd_set_muted', (muted) => ({ muted })),
  sendDtmf: routed('sendDtmf', 'cmd_send_dtmf', (digit) => ({ digit })),
  transfer: routed('transfer', 'cmd_transfer', (target) => ({ target })),
  redirect: routed('redirect', 'cmd_redirect', (target) => ({ target })),
  startConsult: routed('startConsult', 'cmd_start_consult', (target) => ({ target })),
  completeAttendedTransfer: routed('completeAttendedTransfer', 'cmd_complete_attended_transfer'),
  cancelConsult: routed('cancelConsult', 'cmd_cancel_consult'),
  toggleVideo: (...args) => (engineInUse ? engine.toggleVideo(...args) : Promise.resolve(false)),
  // Three-way calls and the recording tone are the engine's alone.
  merge: () => (engineInUse ? engine.merge() : Promise.reject('two calls are needed to merge')),
  setRecordingTone: (on) => (engineInUse ? engine.setRecordingTone(on) : Promise.resolve()),
  setDoNotDisturb: (on) => (engineInUse ? engine.setDoNotDisturb(on) : Promise.resolve()),
  // The desktop's signals (js/desktop/connectivity.js): the network changed or the
  // machine woke, and the machine is about to sleep.
  reconnectNow: () => (engineInUse ? engine.reconnectNow() : Promise.resolve()),
  prepareForSleep: () => (engineInUse ? engine.prepareForSleep() : Promise.resolve()),
  // The numbers whose busy lamps the phone follows (BusyLamp events); the
  // host path has none to follow.
  watchLamps: (numbers) => (engineInUse ? engine.watchLamps(numbers) : Promise.resolve()),
  sendMessage: routed('sendMessage', 'cmd_send_message', (peer, text) => ({ domain: registeredDomain(), peer, text })),
  // The program quits: messages still arriving are refused, not taken and lost.
  refuseMessages: () => engineInUse && engine.refuseMessages(),
  getChatRooms: () => (engineInUse ? Promise.resolve([]) : invoke('cmd_get_chat_rooms')),
  getChatHistory: (peer) =>
    engineInUse ? Promise.resolve([]) : invoke('cmd_get_chat_history', { domain: registeredDomain(), peer, maxMsg: 200 }),
  listAudioDevices: routed('listAudioDevices', 'cmd_list_audio_devices'),
  setInputDevice: routed('setInputDevice', 'cmd_set_input_device', (id) => ({ id })),
  setOutputDevice: routed('setOutputDevice', 'cmd_set_output_device', (id) => ({ id })),

  // { save: false } only asks the portal: the account it answers is not saved.
  handleToken: (token, { save = true } = {}) => invoke('cmd_handle_token', save ? { token } : { token, save: false }),
  loadCredentials: () => invoke('cmd_load_saved_credentials'),
  saveCredentials: (domain, extension, password) => invoke('cmd_save_credentials', { domain, ext: extension, pass: password }),
  clearCredentials: () => invoke('cmd_clear_credentials'),
  getHistory: () => invoke('cmd_get_history'),
  // quality: the call's { avg, worst } grades; left out for a call never
  // graded; recording: the file name of the call's recording, if any;
  // relayed: whether its media went through a relay, left out when not known.
  logCall: (remote, duration, direction, quality, recording, relayed) => invoke('cmd_log_call', {
    remote, duration, direction, ...(quality ? { quality_avg: quality.avg, quality_worst: quality.worst } : {}),
    ...(recording ? { recording } : {}), ...(typeof relayed === 'boolean' ? { relayed } : {}),
  }),
  checkUpdate: () => invoke('cmd_check_update'),
  installUpdate: () => invoke('cmd_install_update'),
  setAlwaysOnTop: (on) => invoke('cmd_set_always_on_top', { enabled: on }),
  setMini: (on) => invoke('cmd_set_mini', { mini: on }),
  syncWindowsContacts: () => invoke('cmd_sync_system_contacts'),

  // Links the program was opened with; later ones arrive on "deep-link://new-url".
  currentLinks: () => host.deepLink.getCurrent(),

  // Tells the host what may need the user's attention; the host decides,
  // by whether the window is the active one, what the desktop shows.  The
  // user's answers arrive on "attention://action".
  // What the tray shows, and the window's settings; the tray's choices
  // arrive on "shell://action".
  shell: {
    status: (registration, account, missed, dnd, voicemail) =>
      shell('shell_status', { registration, account, missed, dnd, voicemail }),
    settings: (keepRunning, startAtLogin) => shell('shell_settings', { keep_running: keepRunning, start_at_login: startAtLogin }),
  },

  // Signed out before the system sleeps: the host lets it sleep now, not
  // after its wait.  Sleep, wake and the network's changes arrive on
  // "host://sleep", "host://wake" and "host://network" (js/desktop/connectivity.js).
  power: {
    sleepReady: () => power('sleep_ready'),
  },

  // What the screen reader says (js/desktop/announcements.js).
  announce: {
    say: (text) => announce('say', { text }),
  },

  // The address book's requests (js/contacts/address-book.js); its changes arrive on
  // "contacts://changed".
  contacts,

  // The conversations' requests (js/messages/conversations.js).
  chats,

  // What a recording hears, from the engine (null without one), and the
  // files the host keeps (js/recording/recorder.js).
  recordingStream: () => (engineInUse ? engine.recordingStream() : null),
  releaseRecordingStream: () => engineInUse && engine.releaseRecordingStream(),
  recordings: {
    start: (number, type) => recordings('start', { number, type }),
    chunk: (id, data) => recordings('chunk', { id, data }),
    stop: (id) => recordings('stop', { id }),
    read: (name) => recordings('read', { name }),
    reveal: (name) => recordings('reveal', { name }),
  },

  attention: {
    callRinging: (call, display, number) => attend('call_ringing', { call, display, number }),
    callStoppedRinging: (call, missed) => attend('call_stopped_ringing', { call, missed }),
    messageReceived: (peer, text, shown) => attend('message_received', { peer, text, shown }),
    messageRead: (peer) => attend('message_read', { peer }),
    voicemailWaiting: (count) => attend('voicemail_waiting', { count }),
    voicemailHeard: () => attend('voicemail_heard', {}),
  },

  // Which call rings and which is in front (js/desktop/headset-buttons.js),
  // and the USB headsets found ([{ name, buttons }]); a press arrives on
  // "headset://action", a change of the headsets on "headset://devices".
  headset: {
    calls: (ringing, active, muted) => headset('headset_calls', { ringing, active, muted }),
    devices: () => headset('headset_devices', {}, []),
  },
};

globalThis.ZX = ZX;
