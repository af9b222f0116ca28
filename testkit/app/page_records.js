// What the phone's page was seen doing from the moment a record* method was
// asked: each installs a watch in the page, and its reader answers what the
// watch has kept.  A restarted phone keeps nothing: ask again.
'use strict';

const { PageElements } = require('./page_elements');

class PageRecords extends PageElements {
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
   * start and stop: tones() answers them.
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

  /** From now on the page counts how often each screen is shown: screensShown() answers { name: times }. */
  async recordScreens() {
    await this.page.evaluate(() => {
      const shown = (window.__zxScreensShown = {});
      const hidden = (className) => /(^|\s)hidden(\s|$)/.test(className || '');
      for (const screen of document.querySelectorAll('#app > .screen')) {
        const name = screen.id.replace(/^screen-/, '');
        // Every change in turn: each record's old value, then the value now.
        new MutationObserver((records) => {
          const values = [...records.map((r) => r.oldValue), screen.className];
          for (let i = 1; i < values.length; i++) {
            if (hidden(values[i - 1]) && !hidden(values[i])) shown[name] = (shown[name] || 0) + 1;
          }
        }).observe(screen, { attributes: true, attributeFilter: ['class'], attributeOldValue: true });
      }
    });
  }

  async screensShown() {
    return this.page.evaluate(() => ({ ...window.__zxScreensShown }));
  }

  /**
   * From now on the page keeps the state of each call notice its screens act
   * on ('zx:call'): callStates() answers them.
   */
  async recordCallStates() {
    await this.page.evaluate(() => {
      const states = (window.__zxCallStates = []);
      document.addEventListener('zx:call', (e) => states.push(e.detail.state));
    });
  }

  async callStates() {
    return this.page.evaluate(() => [...window.__zxCallStates]);
  }

  /**
   * From now on the page logs what a sign-in does, in order: 'socket' (a
   * WebSocket opened), 'saved' (the account's save answered), 'REGISTER'
   * (each one sent).  signInSteps() answers the log.
   */
  async recordSignIn() {
    await this.page.evaluate(() => {
      const log = (window.__zxSignIn = []);
      const save = ZX.saveCredentials;
      ZX.saveCredentials = (...args) => save(...args).finally(() => log.push('saved'));
      const Socket = window.WebSocket;
      window.WebSocket = function (...args) {
        log.push('socket');
        return (window.__zxSocket = new Socket(...args));
      };
      Object.assign(window.WebSocket, Socket, { prototype: Socket.prototype });
      const send = Socket.prototype.send;
      Socket.prototype.send = function (data) {
        if (String(data).startsWith('REGISTER ')) log.push('REGISTER');
        return send.call(this, data);
      };
    });
  }

  async signInSteps() {
    return this.page.evaluate(() => window.__zxSignIn);
  }

  /** Whether the last WebSocket opened since recordSignIn() is closed. */
  async signInSocketClosed() {
    return this.page.evaluate(() => window.__zxSocket.readyState === WebSocket.CLOSED);
  }

  /** From now on the page keeps the names of each capture's audio tracks: captures() answers them, a list a capture. */
  async recordCaptures() {
    await this.page.evaluate(() => {
      const captured = (window.__zxCaptured = []);
      const media = navigator.mediaDevices;
      const getUserMedia = media.getUserMedia.bind(media);
      media.getUserMedia = async (constraints) => {
        const stream = await getUserMedia(constraints);
        captured.push(stream.getAudioTracks().map((t) => t.label));
        return stream;
      };
    });
  }

  async captures() {
    return this.page.evaluate(() => window.__zxCaptured);
  }

  /** From now on the page keeps what it asks the desktop to show for each message: messageNotices() answers it. */
  async recordMessageNotices() {
    await this.page.evaluate(() => {
      const asked = (window.__zxMessageNotices = []);
      const { messageReceived } = ZX.attention;
      ZX.attention.messageReceived = (...args) => {
        asked.push(args);
        return messageReceived(...args);
      };
    });
  }

  async messageNotices() {
    return this.page.evaluate(() => window.__zxMessageNotices);
  }

  /**
   * From now on the page keeps what it hears from the desktop ("host://network",
   * "host://sleep", "host://wake") and each time it asks the facade to
   * reconnect at once, in order: desktopSignals() answers them, as
   * ['host://network', payload] and ['reconnectNow', cause].
   */
  async recordDesktopSignals() {
    await this.page.evaluate(async () => {
      const seen = (window.__zxDesktopSignals = []);
      const { reconnectNow } = ZX;
      ZX.reconnectNow = (...args) => {
        seen.push(['reconnectNow', ...args]);
        return reconnectNow(...args);
      };
      for (const channel of ['host://network', 'host://sleep', 'host://wake'])
        await ZX.listen(channel, (delivery) => seen.push([channel, delivery.payload]));
    });
  }

  async desktopSignals() {
    return this.page.evaluate(() => window.__zxDesktopSignals);
  }
}

module.exports = { PageRecords };
