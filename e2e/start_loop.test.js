// Starts in a row on a virtual display, as a user's desktop starts the
// phone: a fresh one (no account) and one with a saved account, each started
// and ended many times.  Every start answers its bridge (the test kit asks
// the host before it hands the phone over, and would print its threads'
// stacks otherwise), the saved account is read from the credential store
// each time, and every quit ends cleanly.  Once the credential store's and
// the network watch's first uses of GLib's types could deadlock the window's
// thread at start, about one start in 200.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSipServer } = require('../testkit/sip/sip_server');
const { startPhone, SIP_PORT } = require('../testkit/app/phone');
const { makeHome } = require('../testkit/app/app');
const { VirtualDisplay } = require('../testkit/desktop/display');
const { ACCOUNTS } = require('../testkit/rig');

const STARTS = 100;

describe('starts in a row', () => {
  let sip;
  let display;
  before(async () => {
    display = await VirtualDisplay.start();
    sip = await startSipServer({ port: SIP_PORT, accounts: ACCOUNTS });
  });
  after(async () => {
    if (sip) await sip.stop();
    if (display) await display.stop();
  });

  // Starts the phone on `home` STARTS times; each start answers its bridge,
  // shows what `expected` says the credential store holds, and quits cleanly.
  async function startRepeatedly(home, expected) {
    for (let start = 1; start <= STARTS; start++) {
      const phone = await startPhone({ sipServer: sip, home: home(), env: display.env });
      let stored;
      try {
        stored = await phone.storedCredentials();
      } finally {
        const ended = await phone.stop();
        assert.deepEqual(ended, { code: 0, signal: null }, `start ${start}: the quit`);
      }
      const account = stored && { domain: stored.domain, extension: stored.extension, password: stored.password };
      assert.deepEqual(account, expected, `start ${start}: the saved account`);
    }
  }

  test('a fresh phone, started again and again', () => startRepeatedly(makeHome, null));

  test('a phone with a saved account, started again and again', async () => {
    const home = makeHome();
    const first = await startPhone({ sipServer: sip, home, env: display.env });
    try {
      await first.signIn({ domain: sip.domain, user: '1001', password: ACCOUNTS[1001] });
      await first.waitRegistered();
    } finally {
      await first.stop();
    }
    await startRepeatedly(() => home, { domain: sip.domain, extension: '1001', password: ACCOUNTS[1001] });
  });
});
