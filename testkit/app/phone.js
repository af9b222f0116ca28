// A page object over the real phone: starting it against a SIP server,
// signing in, and reading and driving its screens.  `wait*` methods return
// or throw; `get*` methods may answer nothing.  Tests read the page only
// through it: any element by selector (page_elements.js), what the page was
// seen doing once asked to record it (page_records.js), and here what the
// phone's screens show and what its page keeps.
'use strict';

const { startApp, makeHome, runToExit } = require('./app');
const { PageRecords } = require('./page_records');
const { MARKUP_PROBE } = require('./page_elements');
const { waitUntil } = require('../wait');
const { audioLevel } = require('../audio_level');

// The test deployment's SIP service address (deploy/test.cmake).
const SIP_PORT = 17443;

class Phone extends PageRecords {
  constructor(app) {
    super(app.page);
    this.app = app;
    this.home = app.home;
  }

  async getVisibleScreen() {
    return this.page.evaluate(() => {
      const el = [...document.querySelectorAll('#app > .screen')].find((s) => !s.classList.contains('hidden'));
      return el ? el.id.replace(/^screen-/, '') : null;
    });
  }

  /** Opens a screen through the app's router, without the clicks that lead there. */
  async show(name) {
    await this.page.evaluate((n) => ZXApp.show(n), name);
  }

  /**
   * Opens a screen with its parameters through the app's router, as a button
   * or a link does; with { behind: true } it is built without coming to the front.
   */
  async open(name, params, { behind = false } = {}) {
    await this.page.evaluate((n, p, b) => ZXApp.open(n, p, { show: !b }), name, params, behind);
  }

  async waitForScreen(name, timeoutMs = 15000) {
    await this.page.waitForFunction(
      (n) => {
        const el = document.getElementById('screen-' + n);
        return el && !el.classList.contains('hidden');
      },
      { timeout: timeoutMs },
      name,
    );
  }

  // ---------------------------------------------------------------- the account

  async signIn({ domain = '127.0.0.1', user, password }) {
    await this.waitForScreen('login');
    await this.fill('#login-domain', domain);
    await this.fill('#login-ext', user);
    await this.fill('#login-pass', password);
    await this.click('#login-connect');
  }

  /** The registration state as the page sees it: "none", "progress", "ok", "failed", "disconnected". */
  async registration() {
    return this.page.evaluate(() => ZXApp.account.state());
  }

  async waitForRegistration(state, timeoutMs = 15000) {
    await this.page.waitForFunction((s) => ZXApp.account.state() === s, { timeout: timeoutMs }, state);
  }

  async waitRegistered(timeoutMs = 15000) {
    await this.waitForScreen('dialpad', timeoutMs);
    await this.waitForText('#dp-status-text', 'Registered', timeoutMs);
  }

  /** The saved account the page's boot reads first; null when there is none. */
  async storedCredentials() {
    return this.page.evaluate(() => ZX.loadCredentials());
  }

  /**
   * The login's note under the form: its text, whether it is shown, and the
   * lines it takes (the login is shown for the moment of the measure).
   */
  async loginNote() {
    return this.page.evaluate(() => {
      const el = document.getElementById('login-note');
      const showing = [...document.querySelectorAll('#app > .screen')].find((s) => !s.classList.contains('hidden'));
      ZXApp.show('login');
      const lines = Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight));
      if (showing) ZXApp.show(showing.id.replace(/^screen-/, ''));
      return { text: el.textContent, shown: !el.classList.contains('hidden'), lines };
    });
  }

  /** Whether the SIP library has been loaded and run. */
  async sipLibraryLoaded() {
    return this.page.evaluate(() => typeof window.JsSIP !== 'undefined');
  }

  // ---------------------------------------------------------------- the page's timeline

  /** When the page's mark (or paint entry) `name` was taken, in its own ms; null before. */
  async mark(name) {
    return this.page.evaluate((n) => {
      const entry = performance.getEntriesByName(n)[0];
      return entry ? entry.startTime : null;
    }, name);
  }

  async waitForMark(name, timeoutMs = 30000) {
    await this.waitInPage((n) => performance.getEntriesByName(n).length > 0, timeoutMs, name);
  }

  /** The page's clock, in the ms its marks use. */
  async now() {
    return this.page.evaluate(() => performance.now());
  }

  // ---------------------------------------------------------------- settings

  /** Whether the ringtone's switch is on. */
  async ringtoneEnabled() {
    return this.page.evaluate(() => window._zxRingtoneEnabled);
  }

  /** The microphone and speaker calls use: { input, output }, '' for the system's default. */
  async chosenDevices() {
    return this.page.evaluate(() => ZXEngine.chosenDevices());
  }

  /** The audio devices the web view offers: [{ id, name, kind: 'input' | 'output' }]. */
  async audioDevices() {
    return this.page.evaluate(() => ZX.listAudioDevices());
  }

  /** The speaker each audio element of the page (call audio, tones) plays to. */
  async audioSinks() {
    return this.page.$$eval('audio', (elements) => elements.map((a) => a.sinkId));
  }

  /** Whether do not disturb is on. */
  async doNotDisturb() {
    return this.page.evaluate(() => ZXApp.availability.dnd());
  }

  /** The STUN servers calls use from now on (instead of the deployment's). */
  async useStunServers(list) {
    await this.page.evaluate((l) => { window.ZX_STUN = l; }, list);
  }

  /** The voicemail number the Voicemail button falls back on from now on (instead of the deployment's). */
  async useVoicemailNumber(number) {
    await this.page.evaluate((n) => { window.ZX_VOICEMAIL = n; }, number);
  }

  /** The dialpad's new-voicemail badge: null while hidden, else its count and the words it gives screen readers. */
  async voicemailBadge() {
    return this.page.$eval('#dp-voicemail', (el) => (el.classList.contains('hidden')
      ? null
      : { count: el.querySelector('#dp-voicemail-count').textContent, label: el.getAttribute('aria-label') }));
  }

  // ---------------------------------------------------------------- the dialpad

  // Empties the display (it keeps the last number), types a number on the
  // dialpad's keys and presses Call.
  async dial(number) {
    await this.typeNumber(number);
    await this.click('#dp-call');
  }

  // Empties the display and clicks the number's keys, without calling.
  async typeNumber(number) {
    await this.waitForScreen('dialpad');
    await this.page.click('#dp-backspace', { clickCount: 2 });
    for (const digit of String(number)) await this.click(`.dial-key[data-digit="${digit}"]`);
  }

  /** Puts a number on the display without typing (the page is not told). */
  async setDialpadNumber(number) {
    await this.page.$eval('#dp-number', (input, n) => { input.value = n; }, number);
  }

  /** Waits until the display shows `number`. */
  async waitForNumber(number, timeoutMs = 30000) {
    const what = `${number} on the dialpad`;
    await waitUntil(async () => (await this.getText('#dp-number')) === number, { what, timeoutMs });
  }

  // ---------------------------------------------------------------- calls

  /** The phone's call list: one record per call (id, direction, remote, state, held, muted, ...). */
  async calls() {
    return this.page.evaluate(() => ZXApp.calls.list());
  }

  /** Waits until the call list satisfies `predicate`; answers the list. */
  async waitForCalls(predicate, what = 'the calls', timeoutMs = 15000) {
    let list;
    await waitUntil(async () => predicate((list = await this.calls())), { what, timeoutMs });
    return list;
  }

  /**
   * What the call screens show: the visible screen, the call screen's name,
   * badge, timer seconds, status line and connection grade (empty when
   * hidden), mute and hold titles, its swap lines, its title, a conference's
   * parties and whether Merge is offered, and the incoming
   * screen's caller and "On call with" line (empty when hidden).
   */
  async callView() {
    return this.page.evaluate(() => {
      // A screen is built when first shown: until then its elements are not there.
      const text = (id) => (document.getElementById(id) || { textContent: '' }).textContent;
      const shown = (id) => !!document.getElementById(id) && !document.getElementById(id).classList.contains('hidden');
      const [m, s] = text('call-timer').split(':').map(Number);
      return {
        screen: [...document.querySelectorAll('#app > .screen')].filter((x) => !x.classList.contains('hidden')).map((x) => x.id.slice(7))[0] || null,
        name: text('call-name'),
        badge: text('call-state-text'),
        seconds: m * 60 + s,
        status: shown('call-status') ? text('call-status') : '',
        quality: shown('call-quality') ? text('call-quality-text') : '',
        // What the button does now: its tooltip without the shortcut ("Mute (Ctrl+Shift+M)").
        mute: ((document.getElementById('call-mute') || {}).title || '').replace(/ \(Ctrl\+.*\)$/, ''),
        hold: ((document.getElementById('call-hold') || {}).title || '').replace(/ \(Ctrl\+.*\)$/, ''),
        swap: [...document.querySelectorAll('#call-others .call-swap')].map((b) => b.textContent),
        consult: shown('consult-banner'),
        title: text('call-title'),
        // A conference's parties: each one's name and its hang-up's accessible name.
        parties: [...document.querySelectorAll('#call-parties:not(.hidden) .call-party')]
          .map((row) => [row.querySelector('span').textContent, row.querySelector('button').getAttribute('aria-label')]),
        merge: shown('call-merge'),
        caller: text('incoming-name'),
        onCall: shown('incoming-oncall') ? text('incoming-oncall') : '',
      };
    });
  }

  /** Waits until the call timer shows at least `seconds`. */
  async waitForTimer(seconds, timeoutMs = 15000) {
    await waitUntil(async () => (await this.callView()).seconds >= seconds, { what: `the timer at ${seconds} s`, timeoutMs });
  }

  /** Switches the engine's recording tone (a beep into what every far end hears) on or off. */
  async setRecordingTone(on) {
    await this.page.evaluate((o) => ZXEngine.setRecordingTone(o), on);
  }

  /** The level of the audio all the phone's calls receive over windowMs (audio_level.js). */
  async audioLevel({ windowMs } = {}) {
    // Every peer connection in the page, found on its heap: the engine keeps them to itself.
    const prototype = await this.page.evaluateHandle(() => RTCPeerConnection.prototype);
    try {
      return await audioLevel(this.page, await this.page.queryObjects(prototype), windowMs);
    } finally {
      await prototype.dispose();
    }
  }

  /**
   * The local candidate of each open peer connection's selected candidate
   * pair, as the web view's statistics tell: { type ('host', 'srflx',
   * 'relay'; null before a pair is selected), relayProtocol ('udp', 'tcp',
   * 'tls'; '' when not relayed) }.
   */
  async mediaPaths() {
    const prototype = await this.page.evaluateHandle(() => RTCPeerConnection.prototype);
    try {
      const connections = await this.page.queryObjects(prototype);
      return await this.page.evaluate((list) => Promise.all(list
        .filter((pc) => pc.connectionState !== 'closed')
        .map(async (pc) => {
          const stats = [...(await pc.getStats()).values()];
          const transport = stats.find((s) => s.type === 'transport' && s.selectedCandidatePairId);
          const pair = transport && stats.find((s) => s.id === transport.selectedCandidatePairId);
          const local = pair && stats.find((s) => s.id === pair.localCandidateId);
          return local ? { type: local.candidateType, relayProtocol: local.relayProtocol || '' } : { type: null };
        })), connections);
    } finally {
      await prototype.dispose();
    }
  }

  /** Whether the call's remote video is shown (its element not set to display: none). */
  async remoteVideoShown() {
    return this.page.$eval('#zx-remote-video', (v) => v.style.display !== 'none');
  }

  /** Waits until the remote video is shown and has frames. */
  async waitForRemoteVideo(timeoutMs = 20000) {
    await this.waitInPage(() => {
      const v = document.getElementById('zx-remote-video');
      return v && v.style.display !== 'none' && v.videoWidth > 0;
    }, timeoutMs);
  }

  /**
   * Delivers an event to the page as the calling engine's own: `type` with
   * `fields`, on the host's event channel the engine reports on.
   */
  async emitEngineEvent(type, fields) {
    await this.page.evaluate((t, f) => ZXHost.event.emit('linphone:event', { type: t, ...f }), type, fields);
  }

  /**
   * For each offer { name, sdp }: [name, whether the web view takes it, whether
   * the page's rule for usable offers (engine.helpers.js) takes it].
   */
  async judgeOffers(offers) {
    return this.page.evaluate(async (list) => {
      const { offerProblem } = await import(new URL('js/engine.helpers.js', location.href).href);
      const out = [];
      for (const { name, sdp } of list) {
        const pc = new RTCPeerConnection();
        let webView = true;
        try {
          await pc.setRemoteDescription({ type: 'offer', sdp });
        } catch (e) {
          webView = false;
        }
        pc.close();
        out.push([name, webView, offerProblem(sdp) === '']);
      }
      return out;
    }, offers);
  }

  // ---------------------------------------------------------------- history

  async history() {
    return this.page.evaluate(() => ZX.getHistory());
  }

  /** The newest history row's id (0 when there is none). */
  async lastHistoryId() {
    return (await this.history()).reduce((max, row) => Math.max(max, row.id), 0);
  }

  /** Waits for at least `count` rows newer than `sinceId`; answers them, oldest first. */
  async waitForRows(sinceId, count, what = `${count} new history row(s)`) {
    let rows;
    await waitUntil(async () => {
      rows = (await this.history()).filter((row) => row.id > sinceId).sort((a, b) => a.id - b.id);
      return rows.length >= count;
    }, { what });
    return rows;
  }

  /**
   * Writes a call to the history through the page's bridge, as a call's end
   * does (quality: its { avg, worst } grades, or null).
   */
  async logCall(remote, duration, direction, quality = null) {
    await this.page.evaluate((r, d, dir, q) => ZX.logCall(r, d, dir, q), remote, duration, direction, quality);
  }

  /**
   * The history screen's list as shown, row by row: { empty } for its
   * placeholder, else the icon and its title, the number line, the meta line,
   * the duration, whether marked missed and the mark's text ('' for none),
   * the quality mark's text and accessible text (null for none), and the
   * recording mark's accessible text (null for none).
   */
  async historyList() {
    return this.page.$$eval('#history-list > *', (rows) =>
      rows.map((row) => {
        if (row.classList.contains('history-empty')) return { empty: row.textContent };
        const text = (selector) => row.querySelector(selector).textContent;
        const mark = row.querySelector('.history-status');
        const quality = row.querySelector('.history-quality');
        return {
          icon: text('.history-icon'),
          title: row.querySelector('.history-icon').title,
          number: text('.history-number'),
          meta: text('.history-meta'),
          duration: text('.history-duration'),
          missed: row.classList.contains('history-missed'),
          mark: mark ? mark.textContent : '',
          quality: quality ? [quality.textContent, quality.getAttribute('aria-label')] : null,
          recorded: row.querySelector('.history-recording') ? row.querySelector('.history-recording').getAttribute('aria-label') : null,
        };
      }),
    );
  }

  /** What the two History buttons (dialpad, chats) show: the missed calls, or '' when hidden. */
  async historyBadges() {
    // The chats screen, with its button, is built when first opened: it is
    // opened behind the screen shown.
    return this.page.evaluate(() => {
      ZXApp.open('chats', {}, { show: false });
      return ['#nav-history', '#nav-history-from-chats'].map((id) => {
        const badge = document.querySelector(`${id} .nav-badge`);
        return badge && !badge.classList.contains('hidden') ? badge.textContent : '';
      });
    });
  }

  // ---------------------------------------------------------------- recordings

  /** The call screen's recording mark ('' while hidden), its error line and the Record toggle's state. */
  async recordingView() {
    return this.page.evaluate(() => {
      const shown = (id) => {
        const el = document.getElementById(id);
        return el && !el.classList.contains('hidden') ? el.textContent.replace(/\s+/g, ' ').trim() : '';
      };
      const button = document.getElementById('call-record');
      return {
        mark: shown('call-recording'),
        error: shown('call-recording-error'),
        pressed: button ? button.getAttribute('aria-pressed') : null,
      };
    });
  }

  /**
   * A recording the host keeps, read through the bridge and decoded by the
   * web view: its duration in seconds and the RMS of its sound (0 silence,
   * 1 full scale) over each [from, to] window of seconds in `windows`.
   */
  async decodedRecording(name, windows = []) {
    return this.page.evaluate(async (n, spans) => {
      const file = await ZX.recordings.read(n);
      const bytes = Uint8Array.from(atob(file.data), (c) => c.charCodeAt(0));
      const audio = await new OfflineAudioContext(1, 1, 48000).decodeAudioData(bytes.buffer);
      const samples = audio.getChannelData(0);
      const level = ([from, to]) => {
        const first = Math.floor(from * audio.sampleRate);
        const last = Math.min(samples.length, Math.floor(to * audio.sampleRate));
        let sum = 0;
        for (let i = first; i < last; i++) sum += samples[i] * samples[i];
        return last > first ? Math.sqrt(sum / (last - first)) : 0;
      };
      return { duration: audio.duration, levels: spans.map(level) };
    }, name, windows);
  }

  /** The history's player: shown, the file's name, how far it has played, its error line. */
  async recordingPlayer() {
    return this.page.evaluate(() => {
      const panel = document.getElementById('recording-player');
      const audio = document.getElementById('recording-audio');
      const error = panel && panel.querySelector('.recording-player-error');
      return {
        shown: !!panel && !panel.classList.contains('hidden'),
        name: panel ? panel.querySelector('.recording-player-name').textContent : '',
        played: audio ? audio.currentTime : 0,
        controls: !!audio && audio.controls,
        error: error && !error.classList.contains('hidden') ? error.textContent : '',
      };
    });
  }

  // ---------------------------------------------------------------- chats and contacts

  /** The chats list as shown, top to bottom. */
  async chatRows() {
    return this.page.$$eval('#chats-list .chat-row', (rows) =>
      rows.map((row) => ({
        peer: row.querySelector('.chat-peer').textContent,
        data: row.dataset.peer,
        avatar: row.querySelector('.chat-avatar').textContent,
        last: row.querySelector('.chat-last').textContent,
        time: row.querySelector('.chat-time').textContent,
        unread: row.querySelector('.chat-unread') ? row.querySelector('.chat-unread').textContent : null,
      })),
    );
  }

  /** The open thread's bubbles: side, text (without its time line) and mark. */
  async threadBubbles() {
    return this.page.$$eval('#thread-messages .bubble', (bubbles) =>
      bubbles.map((b) => {
        const status = b.querySelector('.bubble-time').querySelector('.bubble-status');
        return {
          side: b.classList.contains('mine') ? 'mine' : 'theirs',
          text: b.firstChild.textContent,
          status: status ? status.dataset.status : null,
        };
      }),
    );
  }

  /**
   * The conversations the host keeps, as the JSON text of an object mapping
   * each peer to { lastText, unread, messages: [text] }.
   */
  async storedChats() {
    return this.page.evaluate(async () => {
      const ask = (name, args) => ZXHost.chats.request(name, args);
      const stored = {};
      for (const { peer, lastText, unread } of await ask('chats_list', { limit: 10000 })) {
        const thread = await ask('chats_thread', { peer, limit: 10000 });
        stored[peer] = { lastText, unread, messages: thread.messages.map((m) => m.text) };
      }
      return JSON.stringify(stored);
    });
  }

  /**
   * The busy lamps shown under `selector`, in order: each lamp's state, the
   * words it gives screen readers and its shape (its corners' radius).
   */
  async lamps(selector) {
    return this.page.$$eval(`${selector} .zx-lamp:not(.hidden)`, (els) => els.map((el) => ({
      state: el.dataset.lamp,
      label: el.getAttribute('aria-label'),
      shape: getComputedStyle(el).borderRadius,
    })));
  }

  /** Every contact as the host keeps them, in the order its search answers. */
  async storedContacts() {
    return this.page.evaluate(() => ZXApp.contacts.search('', 10000));
  }

  // ---------------------------------------------------------------- the desktop's sleep

  /** A request of the host's "power" table through the bridge: { value } or { error }. */
  async powerRequest(name, args) {
    return this.page.evaluate(
      (n, a) => ZXHost.power.request(n, a).then((value) => ({ value }), (error) => ({ error })),
      name,
      args,
    );
  }

  /** From now on the page signs out before sleep but never tells the host it is ready. */
  async neverReadyForSleep() {
    await this.page.evaluate(() => {
      ZX.power.sleepReady = () => new Promise(() => {});
    });
  }

  // ---------------------------------------------------------------- the program

  /**
   * How many objects of each kind (a global constructor's name) the page
   * keeps alive, counted after a full garbage collection.
   */
  async liveObjects(kinds) {
    if (!this.cdp) this.cdp = await this.page.target().createCDPSession();
    await this.cdp.send('HeapProfiler.collectGarbage');
    const counts = {};
    for (const kind of kinds) {
      const prototype = await this.page.evaluateHandle((name) => window[name].prototype, kind);
      const objects = await this.page.queryObjects(prototype);
      counts[kind] = await this.page.evaluate((list) => list.length, objects);
      await Promise.all([prototype.dispose(), objects.dispose()]);
    }
    return counts;
  }

  /** The page's JavaScript heap in use, in bytes. */
  async heapUsed() {
    if (!this.cdp) this.cdp = await this.page.target().createCDPSession();
    return (await this.cdp.send('Runtime.getHeapUsage')).usedSize;
  }

  /** Opens `link` the way the desktop does: a second launch that hands it over. */
  async openLink(link) {
    const launch = await runToExit({ home: this.home, args: [link] });
    if (launch.code !== 0) throw new Error(`the launch with ${link} ended with ${launch.code}: ${launch.stderr}`);
  }

  async stop(signal) {
    return this.app.stop(signal);
  }
}

// Starts the phone with a HOME that trusts the SIP server's certificate.
async function startPhone({ sipServer, home = makeHome(), env = {}, args = [], program } = {}) {
  if (sipServer) sipServer.trustIn(home);
  const app = await startApp({ home, env, args, program });
  return new Phone(app);
}

// A phone for one case: starts it (startPhone's options), answers what
// use(phone) answers, and stops the phone whatever happened.
async function withPhone(options, use) {
  const phone = await startPhone(options);
  try {
    return await use(phone);
  } finally {
    await phone.stop();
  }
}

module.exports = { Phone, startPhone, withPhone, SIP_PORT, MARKUP_PROBE };
