// A page object over the real phone: starting it against a SIP server,
// signing in, and reading and driving its screens.  `wait*` methods return
// or throw; `get*` methods may answer nothing.
'use strict';

const { startApp, makeHome, runToExit } = require('./app');
const { waitUntil } = require('./wait');

// The test deployment's SIP service address (deploy/test.cmake).
const SIP_PORT = 17443;

class Phone {
  constructor(app) {
    this.app = app;
    this.page = app.page;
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

  async getText(selector) {
    return this.page.$eval(selector, (el) => (el.value !== undefined && el.tagName === 'INPUT' ? el.value : el.textContent)).catch(() => null);
  }

  async waitForText(selector, text, timeoutMs = 15000) {
    await this.page.waitForFunction(
      (sel, t) => {
        const el = document.querySelector(sel);
        return el && el.textContent === t;
      },
      { timeout: timeoutMs },
      selector,
      text,
    );
  }

  async fill(selector, text) {
    await this.page.$eval(selector, (el) => { el.value = ''; });
    if (text) await this.page.type(selector, text);
  }

  async click(selector) {
    await this.page.click(selector);
  }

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

  /** The saved account the page's boot reads first; null when there is none. */
  async storedCredentials() {
    return this.page.evaluate(() => ZX.loadCredentials());
  }

  async waitRegistered(timeoutMs = 15000) {
    await this.waitForScreen('dialpad', timeoutMs);
    await this.waitForText('#dp-status-text', 'Registered', timeoutMs);
  }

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
   * badge, timer seconds, mute and hold titles and its swap lines, and the
   * incoming screen's caller and "On call with" line (empty when hidden).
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
        mute: (document.getElementById('call-mute') || {}).title,
        hold: (document.getElementById('call-hold') || {}).title,
        swap: [...document.querySelectorAll('#call-others .call-swap')].map((b) => b.textContent),
        consult: shown('consult-banner'),
        caller: text('incoming-name'),
        onCall: shown('incoming-oncall') ? text('incoming-oncall') : '',
      };
    });
  }

  /**
   * From now on the page keeps every text the elements with these ids show,
   * in order, each once per change: seenTexts() answers them.  An element of
   * a screen not built yet is followed from when it is.
   */
  async recordTexts(ids) {
    await this.page.evaluate((list) => {
      window.__zxSeen = window.__zxSeen || {};
      for (const id of list) {
        const seen = (window.__zxSeen[id] = []);
        const take = (changes) => {
          const el = document.getElementById(id);
          if (!el || !changes.some((change) => el.contains(change.target))) return;
          const text = el.classList.contains('hidden') ? '' : el.textContent;
          if (text && seen[seen.length - 1] !== text) seen.push(text);
        };
        const changes = { childList: true, characterData: true, subtree: true, attributes: true };
        new MutationObserver(take).observe(document.getElementById('app'), changes);
      }
    }, ids);
  }

  /** The texts recorded since recordTexts(), by id; clears them. */
  async seenTexts() {
    return this.page.evaluate(() => {
      const seen = {};
      for (const [id, list] of Object.entries(window.__zxSeen || {})) seen[id] = list.splice(0);
      return seen;
    });
  }

  /**
   * From now on the page counts the tones' oscillators by frequency as they
   * start and stop; tonesPlaying() answers the frequencies sounding now.
   */
  async recordTones() {
    await this.page.evaluate(() => {
      const counts = (window.__zxTones = {});
      const { start, stop } = OscillatorNode.prototype;
      const count = (osc, key) => {
        const entry = (counts[osc.frequency.value] = counts[osc.frequency.value] || { started: 0, stopped: 0 });
        entry[key]++;
      };
      OscillatorNode.prototype.start = function (...a) { count(this, 'started'); return start.apply(this, a); };
      OscillatorNode.prototype.stop = function (...a) { count(this, 'stopped'); return stop.apply(this, a); };
    });
  }

  /**
   * The frequencies whose oscillators play now and those that ever played,
   * and how many oscillators have started and stopped in all.
   */
  async tones() {
    return this.page.evaluate(() => {
      const entries = Object.entries(window.__zxTones || {});
      const total = (key) => entries.reduce((sum, [, c]) => sum + c[key], 0);
      return {
        playing: entries.filter(([, c]) => c.started > c.stopped).map(([f]) => Number(f)).sort((a, b) => a - b),
        played: entries.filter(([, c]) => c.started > 0).map(([f]) => Number(f)).sort((a, b) => a - b),
        started: total('started'),
        stopped: total('stopped'),
      };
    });
  }

  /** Waits until the call timer shows at least `seconds`. */
  async waitForTimer(seconds, timeoutMs = 15000) {
    await waitUntil(async () => (await this.callView()).seconds >= seconds, { what: `the timer at ${seconds} s`, timeoutMs });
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

module.exports = { Phone, startPhone, withPhone, SIP_PORT };
