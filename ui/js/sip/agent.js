// The SIP agent: the one user agent of the signed-in account, its connection
// to the server (opened early, once the login holds a domain, and the agent
// made ahead of the registration while the login saves the account), its
// registration and how that is reported (RegistrationState), and the calls,
// messages and unasked NOTIFYs it announces, handed on to their owners.
import { credentialsRefused } from '../common/failure-texts.js';
import { sipAddress } from '../account/sip-address.js';

// A registration lost for another reason than refused credentials is tried
// again this often (a lost connection retries by itself on reconnection).
export const REREGISTER_MS = 15000;
// A lost connection is tried again after a pause the library draws at random
// (so that phones that lost the same server do not all come back at once),
// between these bounds in seconds.
export const RECONNECT_MIN_S = 2;
export const RECONNECT_MAX_S = 10;
// Before sleep the registration is given up; sleep waits for its answer this
// long at most.
export const SLEEP_UNREGISTER_MS = 2000;

const accountKey = (domain, extension, password) =>
  JSON.stringify([String(domain), String(extension), String(password)]);

function stopAgent(ua) {
  ua.removeAllListeners();
  try { ua.stop(); } catch (e) { /* already stopped */ }
}

// Marks when the connection of a sign-in is open, for the sign-in's timing
// (bench/sip_bench.js).
function markConnection(ua) {
  performance.mark('zx:sip-connecting');
  ua.on('connected', () => performance.mark('zx:sip-connected'));
}

/**
 * library: the SIP library as js/sip/library.js answers it (`current()`,
 * `ready`); connections: js/sip/socket.js's connections (the agent's socket,
 * and the connection opened early); server(): the deployment's `{ socket }` (the WebSocket
 * address), read at each sign-in; iceServers: js/sip/ice-servers.js's servers, asked for again
 * at each sign-in (the handoff may have brought a relay); send(kind,
 * payload): the engine's events; onSession(event), onMessage(event),
 * onSipEvent(event): the agent's newRTCSession, newMessage and sipEvent (a
 * NOTIFY outside any subscription) events; onConnectionLost() and
 * onConnectionBack(): the signed-in agent's connection went away, and is
 * there again (the calls refresh their dialogs over it); onRegistered(ua,
 * { domain, extension }): the agent registered, the first time or again
 * after its connection or its registration was lost (the subscriptions are
 * made over it).
 */
export function createAgent({
  library, connections, server, iceServers, send, onSession, onMessage, onSipEvent = () => {},
  onConnectionLost = () => {}, onConnectionBack = () => {}, onRegistered = () => {},
}) {
  let current = null; // the agent of the account signed in (or signing in, or signed out last)
  let ahead = null; // an agent connecting before its registration: { key, ua, failed }
  let domain = '';
  let registrations = 0; // register and unregister calls so far: the latest wins
  let asleep = false; // unregistered for the machine's sleep, until it wakes
  let reporter = null; // the current agent's RegistrationState reports
  const stopped = new WeakSet(); // agents stopped by sign-out

  function newAgent(domainName, extension, password) {
    const JsSIP = library.current();
    return new JsSIP.UA({
      sockets: [connections.socket(server().socket)],
      uri: sipAddress(extension, domainName),
      password: password,
      register: false,
      register_expires: 300,
      session_timers: false,
      connection_recovery_min_interval: RECONNECT_MIN_S,
      connection_recovery_max_interval: RECONNECT_MAX_S,
    });
  }

  // Opens the connection for an account while the page does something else
  // first (the login saves the account); nothing is sent until register().
  function connectAhead(domainName, extension, password) {
    stopAhead();
    // Before the library is there, registering opens the connection itself.
    if (!library.current()) return Promise.resolve();
    let ua;
    try {
      ua = newAgent(domainName, extension, password);
    } catch (e) {
      // An account the library refuses: register() reports it.
      return Promise.resolve();
    }
    const opened = { key: accountKey(domainName, extension, password), ua, failed: false };
    ua.on('disconnected', () => { opened.failed = true; });
    markConnection(ua);
    ua.start();
    ahead = opened;
    return Promise.resolve();
  }

  function stopAhead() {
    if (ahead) stopAgent(ahead.ua);
    ahead = null;
  }

  // The sign-in is given up: what was opened for it closes.
  function dropAhead() {
    stopAhead();
    connections.dropEarly();
    return Promise.resolve();
  }

  // Opens the connection to the server before the sign-in, which then only
  // registers; it needs no account and not the library.
  function connectEarly() {
    connections.openEarly(server().socket);
    return Promise.resolve();
  }

  // The agent opened ahead for this account, unless its connection has failed
  // (a fresh agent then tries again and reports the failure as usual).
  function takeAhead(domainName, extension, password) {
    const taken = ahead;
    ahead = null;
    if (!taken) return null;
    if (taken.failed || taken.key !== accountKey(domainName, extension, password)) {
      stopAgent(taken.ua);
      return null;
    }
    taken.ua.removeAllListeners();
    return taken.ua;
  }

  // Registers once the SIP library is there: at once when it is (the library's
  // refusal of an account is thrown as it always was), else as soon as it has
  // loaded, when the promise settles.  A later register or unregister
  // meanwhile takes its place.
  function register(domainName, extension, password) {
    const attempt = ++registrations;
    if (library.current()) {
      startRegistration(domainName, extension, password);
      return Promise.resolve();
    }
    domain = String(domainName);
    return library.ready.then(() => {
      if (attempt === registrations) startRegistration(domainName, extension, password);
    });
  }

  function unregister() {
    registrations++;
    asleep = false;
    if (current) {
      stopped.add(current);
      current.stop();
    }
    return Promise.resolve();
  }

  function startRegistration(domainName, extension, password) {
    retireCurrent();
    asleep = false;
    domain = String(domainName);
    iceServers.refresh();
    const early = takeAhead(domainName, extension, password);
    const ua = early || newAgent(domainName, extension, password);
    current = ua;
    if (!ua.isConnected()) markConnection(ua);
    const report = registrationReporter({ domain, extension: String(extension) });
    reporter = report;
    watchRegistration(ua, report);
    watchConnection(ua, report);
    routeAnnouncements(ua);
    report.progress();
    connectAndRegister(ua, !early);
  }

  // Only one agent answers for the account.
  function retireCurrent() {
    if (!current) return;
    const old = current;
    current = null;
    stopAgent(old);
  }

  // The RegistrationState reports of one agent, with what decides them: has
  // it registered once, has its failure been reported.
  function registrationReporter(account) {
    const report = (stateText, facts = {}) =>
      send('RegistrationState', { state: stateText, message: '', ...account, ...facts });
    return {
      account,
      registeredOnce: false,
      failureReported: false,
      retry: null,
      report,
      progress: () => report('progress'),
    };
  }

  // The agent's registration: once signed in, only refused credentials end the
  // sign-in; any other failure leaves the phone offline, trying again.
  function watchRegistration(ua, r) {
    ua.on('registered', () => {
      performance.mark('zx:sip-registered');
      r.registeredOnce = true;
      clearTimeout(r.retry);
      r.report('ok');
      onRegistered(ua, r.account);
    });
    // The library also says so when the connection closes (watchConnection
    // reports that), and when the phone gave the registration up for sleep:
    // the phone is still signed in, only offline.
    ua.on('unregistered', () => {
      if (asleep) r.report('disconnected', { message: 'asleep', cause: '' });
      else if (ua.isConnected()) r.report('cleared');
    });
    ua.on('registrationFailed', (e) => {
      const response = e && e.response;
      const facts = {
        message: (e && e.cause) || '',
        cause: (e && e.cause) || '',
        status: response && typeof response.status_code === 'number' ? response.status_code : 0,
        reason: (response && response.reason_phrase) || '',
      };
      if (!r.registeredOnce || credentialsRefused(facts)) {
        r.report('failed', facts);
        return;
      }
      r.report('disconnected', facts);
      clearTimeout(r.retry);
      r.retry = setTimeout(() => {
        if (current === ua && !stopped.has(ua) && ua.isConnected()) ua.register();
      }, REREGISTER_MS);
    });
  }

  // A lost, refused or silent transport: before the first registration that
  // is a failure the user must see; afterwards the agent reconnects and
  // registers again by itself, and the page shows it offline meanwhile.  The
  // calls outlive their signalling connection (their media does not need it)
  // and refresh their dialogs once it is back.
  function watchConnection(ua, r) {
    ua.on('disconnected', (e) => {
      if (current !== ua || stopped.has(ua)) return;
      onConnectionLost();
      const facts = { message: String((e && e.reason) || 'connection lost'), cause: 'Connection Error' };
      if (r.registeredOnce) r.report('disconnected', facts);
      else if (!r.failureReported) r.report('failed', facts);
      r.failureReported = true;
    });
    ua.on('connected', () => {
      if (current !== ua || stopped.has(ua)) return;
      if (r.registeredOnce && !asleep) r.progress();
      onConnectionBack();
    });
  }

  // The network changed or came back, or the machine woke: the connection is
  // asked at once whether it still answers, or opened again at once instead
  // of after the library's pause; after sleep the phone registers again.
  function reconnectNow() {
    const ua = current;
    if (!ua || stopped.has(ua)) return Promise.resolve();
    if (asleep) {
      asleep = false;
      if (ua.isConnected()) {
        if (reporter) reporter.progress();
        ua.register();
      } else {
        ua.once('connected', () => { if (current === ua && !asleep) ua.register(); });
      }
    }
    if (ua.isConnected()) connections.probe();
    else if (ua.transport && !ua.transport.isConnecting()) ua.transport.connect();
    return Promise.resolve();
  }

  // The machine is about to sleep: the registration is given up, so that
  // callers are not sent to a phone that cannot answer.  Resolves once the
  // server has answered, or after SLEEP_UNREGISTER_MS.
  function prepareForSleep() {
    const ua = current;
    if (!ua || stopped.has(ua) || asleep) return Promise.resolve();
    asleep = true;
    if (!ua.isRegistered()) return Promise.resolve();
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        ua.removeListener('unregistered', done);
        ua.removeListener('registrationFailed', done);
        resolve();
      };
      const timer = setTimeout(done, SLEEP_UNREGISTER_MS);
      ua.on('unregistered', done);
      ua.on('registrationFailed', done);
      ua.unregister();
    });
  }

  // The calls, messages and unasked NOTIFYs the agent announces go to their owners.
  function routeAnnouncements(ua) {
    ua.on('newRTCSession', (e) => onSession(e));
    ua.on('newMessage', (e) => onMessage(e));
    ua.on('sipEvent', (e) => onSipEvent(e));
  }

  // Starts the agent (unless it was started ahead), which registers on every
  // connection from now on; a second request while one is under way is
  // ignored by the library.
  function connectAndRegister(ua, start) {
    if (start) ua.start();
    if (ua.isConnected()) ua.register();
    else ua.once('connected', () => ua.register());
  }

  return {
    connectEarly,
    connectAhead,
    dropAhead,
    register,
    unregister,
    reconnectNow,
    prepareForSleep,
    // The line calls and messages go out on.
    ua: () => current,
    domain: () => domain,
    // Each call's peer connection: the servers as they are when it starts.
    pcConfig: () => ({ iceServers: iceServers.current() }),
  };
}
