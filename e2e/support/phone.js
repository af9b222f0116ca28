// A page object over the real phone: starting it against a SIP server,
// signing in, and reading and driving its screens.  `wait*` methods return
// or throw; `get*` methods may answer nothing.
'use strict';

const { startApp, makeHome, sleep } = require('./app');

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

  async waitRegistered(timeoutMs = 15000) {
    await this.waitForScreen('dialpad', timeoutMs);
    await this.waitForText('#dp-status-text', 'Registered', timeoutMs);
  }

  // Empties the display (it keeps the last number), types a number on the
  // dialpad's keys and presses Call.
  async dial(number) {
    await this.waitForScreen('dialpad');
    await this.page.click('#dp-backspace', { clickCount: 2 });
    for (const digit of String(number)) await this.click(`.dial-key[data-digit="${digit}"]`);
    await this.click('#dp-call');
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

module.exports = { Phone, startPhone, SIP_PORT, sleep };
