'use strict';
// A SIP peer for end-to-end tests: a JsSIP user agent in Debian's headless
// Chromium, driven with puppeteer-core.  Each peer has its own browser, HOME
// (whose NSS store trusts the SIP service's CA) and profile, and may run in
// another network namespace (the network rig's).  Its page is answered by the
// driver itself, intercepting the browser's requests for an address on
// 127.0.0.1 (a secure context) where nothing listens: it needs no server the
// browser could reach.
//
//   const a = await createPeer({ sipServer, user: '1001', password: 'pw' });
//   await a.register();                    // resolves on 'registered'
//   a.call('1002'); await a.waitFor('confirmed');
//   await a.close();
//
// Every event of the agent is kept in order in peer.events; waitFor() takes
// the first event of a type not yet taken by an earlier waitFor(), so give a
// predicate (for example on callId) where an older event could match.
// Events ({ type, ...fields, at }):
//   connected, disconnected {error}, registered, unregistered,
//   registrationFailed {cause, status}
//   newRTCSession {callId, remote, direction, originator, replaces, toDomain}
//   connecting, sending, progress {status}, accepted, confirmed
//   ended / failed {cause, originator, status}
//   hold / unhold {originator: 'local' | 'remote'}, newDTMF {digit}
//   reinvite, update: the far end's re-INVITE or UPDATE was answered (a refresh)
//   hungUpAtRefresh: hung up as told, as the far end's refresh arrived
//   refer {target, replaces}: a REFER we received (accepted: we call target,
//     and leave this call once the new one is up)
//   replaces: an INVITE replacing this call arrived (accepted and answered)
//   newMessage {from, body, contentType}
// Call events also carry callId (and call, the same), remote and direction.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const esbuild = require('esbuild');
const { trustCa } = require('./sip_server.js');
const { audioLevel } = require('../audio_level');
const { peerVoiceFile } = require('./peer_voice');
const { within } = require('../wait');
const { removeFolder, removeFolderNow } = require('../temp_folders');

// Debian's /usr/bin/chromium is a wrapper script that adds flags and API keys
// from /etc/chromium.d (remote extensions among them); the binary behind it
// is started directly when it is there.
const CHROMIUM = process.env.ZX_PEER_CHROMIUM
  || ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((p) => fs.existsSync(p));
const ROOT = path.resolve(__dirname, '../..');
// Starts a program inside the network namespace $ZX_NETNS.
const IN_NAMESPACE = path.join(ROOT, 'testkit/net/in-namespace.sh');
// The page's address, answered by the driver (servePage).
const PAGE_ORIGIN = 'http://127.0.0.1:17480';

// The page and the JsSIP bundle (built here with the same esbuild call as the
// phone's), made once per process: path -> [content type, body].
let pageFiles = null;
function peerPageFiles() {
  if (pageFiles) return pageFiles;
  const bundle = esbuild.buildSync({
    entryPoints: [path.join(ROOT, 'node_modules/jssip/lib/JsSIP.js')],
    bundle: true,
    format: 'iife',
    globalName: 'JsSIP',
    platform: 'browser',
    target: 'chrome102',
    minify: true,
    legalComments: 'none',
    write: false,
    logLevel: 'warning',
  }).outputFiles[0].contents;
  pageFiles = {
    '/': ['text/html', fs.readFileSync(path.join(__dirname, 'peer.html'))],
    '/peer-page.js': ['text/javascript', fs.readFileSync(path.join(__dirname, 'peer-page.js'))],
    '/jssip.js': ['text/javascript', Buffer.from(bundle)],
  };
  return pageFiles;
}

// Answers the requests for the page's address from peerPageFiles() (a 404
// for anything else there); the others, the SIP WebSocket's handshake among
// them, go on to the network.  Resolves with the page's address.
async function servePage(page) {
  const files = peerPageFiles();
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.origin !== PAGE_ORIGIN) {
      request.continue().catch(() => {}); // the page may be gone meanwhile
      return;
    }
    const file = files[url.pathname];
    const answer = file
      ? { status: 200, contentType: file[0], headers: { 'Cache-Control': 'no-store' }, body: file[1] }
      : { status: 404, body: '' };
    request.respond(answer).catch(() => {});
  });
  return `${PAGE_ORIGIN}/`;
}

// Peers not closed when the process ends: kill their browsers, drop their folders.
const livePeers = new Map(); // browser -> temp folder
process.on('exit', () => {
  for (const browser of livePeers.keys()) {
    try {
      browser.process().kill('SIGKILL');
    } catch {}
  }
  for (const base of livePeers.values()) removeFolderNow(base);
});
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
  process.once(signal, () => process.exit(128 + number));
}

// Loopback candidates only outside the network rig: in its namespace, the
// phone's loopback is not the peer's.
function chromiumArgs(userDataDir, { loopbackCandidates }) {
  const args = [
    '--headless=new',
    `--user-data-dir=${userDataDir}`,
    '--disable-gpu',
    '--disable-dev-shm-usage',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-default-apps',
    '--disable-domain-reliability',
    '--disable-client-side-phishing-detection',
    '--disable-breakpad',
    '--no-pings',
    '--no-first-run',
    '--no-default-browser-check',
    '--metrics-recording-only',
    '--password-store=basic',
    '--use-mock-keychain',
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${peerVoiceFile()}`,
    ...(loopbackCandidates ? ['--allow-loopback-in-peer-connection'] : []),
    '--autoplay-policy=no-user-gesture-required',
    // The page answered by the driver comes from no address, which the local
    // network checks take for a public one: they would block its WebSocket
    // to 127.0.0.1.
    '--disable-features=WebRtcHideLocalIpsWithMdns,LocalNetworkAccessChecks,Translate,MediaRouter,'
      + 'OptimizationHints,DialMediaRouteProvider,InterestFeedContentSuggestions,'
      + 'CertificateTransparencyComponentUpdater',
    'about:blank',
  ];
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  return args;
}

// A request to the peer's browser is answered within milliseconds; one that
// is not answered in this time (a browser that stopped) fails by its name, not
// after puppeteer's three minutes.
const PROTOCOL_LIMIT_MS = 30000;
// The start as a whole: the browser, its page, the agent.
const START_LIMIT_MS = 60000;
const CLOSE_LIMIT_MS = 10000;

// Launches the peer's browser, inside network namespace `netns` when given.
function launch(home, profile, base, netns) {
  return puppeteer.launch({
    executablePath: netns ? IN_NAMESPACE : CHROMIUM,
    protocolTimeout: PROTOCOL_LIMIT_MS,
    headless: 'new',
    ignoreDefaultArgs: true,
    args: chromiumArgs(profile, { loopbackCandidates: !netns }),
    pipe: true,
    defaultViewport: null,
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_RUNTIME_DIR: base,
      TZ: process.env.TZ || 'UTC',
      ...(netns ? { ZX_NETNS: netns, ZX_NETNS_PROGRAM: CHROMIUM } : {}),
    },
  });
}

// Kills the peer's browser and waits for its end; removes its folder.
async function killBrowser(browser, base) {
  livePeers.delete(browser);
  const proc = browser.process();
  if (proc && proc.exitCode === null && proc.signalCode === null) {
    const gone = new Promise((resolve) => proc.once('exit', resolve));
    proc.kill('SIGKILL');
    await gone;
  }
  await removeFolder(base);
}

function matches(event, type, predicate) {
  const typeMatches = Array.isArray(type) ? type.includes(event.type) : event.type === type;
  return typeMatches && (!predicate || predicate(event));
}

/**
 * Starts a peer for `user` on `sipServer` (from startSipServer, or any object
 * with wssUrl, domain and caFile).  options: { video, autoAnswer, echo }:
 * video asks for camera media; autoAnswer answers every incoming call; echo
 * sends back what it receives once a call is up.  trust: false leaves the
 * service's CA untrusted (the WebSocket must then fail).  netns: the network
 * namespace its browser runs in (the network rig's), else this process's.
 */
async function createPeer({
  sipServer, user, password, video = false, autoAnswer = false, echo = false, trust = true, netns = null,
}) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), `zx-peer-${user}-`));
  const home = path.join(base, 'home');
  const profile = path.join(base, 'profile');
  fs.mkdirSync(home);
  fs.mkdirSync(profile);
  let browser;
  try {
    if (trust) trustCa(home, sipServer.caFile);
    browser = await launch(home, profile, base, netns);
  } catch (e) {
    fs.rmSync(base, { recursive: true, force: true });
    throw e;
  }
  livePeers.set(browser, base);

  const events = [];
  const taken = new Set();
  const waiters = new Set();
  const pageErrors = [];

  const startPage = async () => {
    const [first] = await browser.pages();
    await first.exposeFunction('zxPeerEvent', (event) => {
      event.at = Date.now();
      events.push(event);
      for (const w of [...waiters]) w.check();
    });
    first.on('pageerror', (e) => pageErrors.push(String(e)));
    await first.goto(await servePage(first), { waitUntil: 'load' });
    await first.evaluate((config) => window.zxPeer.start(config), {
      wss: sipServer.wssUrl,
      domain: sipServer.domain,
      user: String(user),
      password: String(password),
      options: { video, autoAnswer, echo },
    });
    return first;
  };
  let page;
  try {
    page = await within(startPage(), { what: `peer ${user}: its page's start`, timeoutMs: START_LIMIT_MS });
  } catch (e) {
    await killBrowser(browser, base);
    throw e;
  }

  const call = (fn, ...args) => page.evaluate(
    (name, list) => window.zxPeer[name](...list), fn, args);

  const peer = {
    user: String(user),
    events,
    page,
    browser,
    pageErrors,

    /**
     * Resolves with the first event of `type` (a name, or a list of names)
     * matching `predicate` that no earlier waitFor took, waiting up to
     * timeoutMs for it to happen.  waitFor(type, timeoutMs) works too.
     */
    waitFor(type, predicate, timeoutMs = 10000) {
      if (typeof predicate === 'number') {
        timeoutMs = predicate;
        predicate = null;
      }
      return new Promise((resolve, reject) => {
        const w = {
          check() {
            const index = events.findIndex((e, i) => !taken.has(i) && matches(e, type, predicate));
            if (index < 0) return false;
            taken.add(index);
            waiters.delete(w);
            clearTimeout(w.timer);
            resolve(events[index]);
            return true;
          },
        };
        if (w.check()) return;
        w.timer = setTimeout(() => {
          waiters.delete(w);
          const seen = events.map((e) => e.type + (e.cause ? `(${e.cause})` : '')).join(', ');
          reject(new Error(`peer ${user}: no '${type}' event within ${timeoutMs} ms; seen: ${seen || 'none'}`));
        }, timeoutMs);
        waiters.add(w);
      });
    },

    /** Whether an event of `type` matching `predicate` has been recorded. */
    seen(type, predicate) {
      return events.some((e) => matches(e, type, predicate));
    },

    /** Registers; resolves with 'registered', rejects on 'registrationFailed'. */
    async register(timeoutMs = 10000) {
      const outcome = peer.waitFor(['registered', 'registrationFailed'], timeoutMs);
      outcome.catch(() => {});
      await call('register');
      const e = await outcome;
      if (e.type === 'registrationFailed') {
        throw Object.assign(new Error(`registration of ${user} failed: ${e.cause} (${e.status})`), { event: e });
      }
      return e;
    },
    unregister: () => call('unregister'),
    /**
     * Registers other credentials from this peer's page with a second,
     * short-lived user agent; resolves with { type: 'registered' } or
     * { type: 'registrationFailed', cause, status }.
     */
    tryRegister: ({ user: u, password: p }) => call('tryRegister', String(u), String(p)),

    /**
     * Places a call; resolves with its call id at once (see waitFor).
     * offer: a session description text sent instead of the real one;
     * displayName: the caller's name the callee sees; headers: extra header
     * lines of the INVITE.
     */
    call: (target, { video: v, offer = null, displayName = null, headers = null } = {}) =>
      call('call', String(target), v, offer, displayName, headers),
    /** Answers the newest ringing call (or callId); resolves with its id. */
    answer: ({ callId = null, video: v } = {}) => call('answer', callId, v),
    reject: (status = 486, callId = null) => call('reject', callId, status),
    /** Sends 183 with a session description of its own: early media until answered. */
    earlyMedia: (callId = null) => call('earlyMedia', callId),
    hangup: (callId = null) => call('hangup', callId),
    /**
     * Hangs up the current call (or callId) in the instant the far end's
     * next re-INVITE or UPDATE arrives, before answering it (the event
     * hungUpAtRefresh): the BYE goes to the far end's contact before the refresh.
     */
    hangUpAtRefresh: (callId = null) => call('hangUpAtRefresh', callId),
    /** Mutes (unmutes) the microphone in the current call (or callId). */
    mute: (callId = null) => call('mute', callId),
    unmute: (callId = null) => call('unmute', callId),
    hold: (callId = null) => call('hold', callId),
    unhold: (callId = null) => call('unhold', callId),
    isOnHold: (callId = null) => call('isOnHold', callId),
    sendDTMF: (tones, callId = null) => call('sendDTMF', callId, String(tones)),
    /** Blind transfer of the current call (or callId) to target. */
    refer: (target, callId = null) => call('refer', callId, String(target), null),
    /**
     * Attended transfer: asks the far end of heldCallId to call the far end
     * of consultCallId, replacing that call.
     */
    attendedTransfer: (heldCallId, consultCallId, consultTarget) => call(
      'refer', heldCallId, String(consultTarget), consultCallId),
    currentCall: () => call('currentCall'),
    calls: () => call('calls'),
    /** Sends a SIP MESSAGE; resolves with { ok, status, cause }. */
    sendMessage: (to, text) => call('sendMessage', String(to), String(text)),
    /**
     * The level of the remote audio of the current call (or callId) over
     * windowMs (audio_level.js): above SOUND for the other end's fake device.
     */
    audioLevel: async ({ callId = null, windowMs } = {}) => audioLevel(
      page, await page.evaluateHandle((id) => [window.zxPeer.connection(id)].filter(Boolean), callId), windowMs),
    /**
     * The direction the far end's latest session description gives the audio
     * of the current call (or callId): 'sendrecv', 'sendonly' (it holds us),
     * 'recvonly' or 'inactive'.
     */
    remoteAudioDirection: (callId = null) => page.evaluate((id) => {
      const pc = window.zxPeer.connection(id);
      const sdp = pc && pc.remoteDescription ? pc.remoteDescription.sdp : '';
      const audio = sdp.split(/\r\nm=/).find((section) => section.startsWith('audio')) || '';
      return (/\r\na=(sendrecv|sendonly|recvonly|inactive)\r\n/.exec(`${audio}\r\n`) || [])[1] || 'sendrecv';
    }, callId),
    /** Whether the current call (or callId) receives decoded video frames. */
    remoteHasVideo: (callId = null) => call('remoteHasVideo', callId),
    setOptions: (o) => call('setOptions', o),

    /**
     * Ends the peer: unregisters and closes its browser; with { abrupt: true }
     * kills the browser instead, as when a page dies without a word.
     */
    async close({ abrupt = false } = {}) {
      for (const w of waiters) clearTimeout(w.timer);
      if (!abrupt) {
        // A browser that does not close in time is killed as an abrupt close.
        const closing = (async () => {
          await page.evaluate(() => window.zxPeer.stop()).catch(() => {});
          await browser.close();
        })();
        try {
          await within(closing, { what: `peer ${user}: its browser's close`, timeoutMs: CLOSE_LIMIT_MS });
          livePeers.delete(browser);
          await removeFolder(base);
          return;
        } catch {}
      }
      await killBrowser(browser, base);
    },
  };
  return peer;
}

module.exports = { createPeer };
