// The first screen does not wait for the SIP library: the login (and, with a
// saved account, the dialpad showing "Connecting") is painted before the
// library is fetched, and the account registers once it is there.
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { useRig, ACCOUNTS } = require('../testkit/rig');
const { withPhone } = require('../testkit/app/phone');

// The test build serves the SIP library this long after it is asked for:
// long enough for typing and a second launch on a loaded machine.
const HELD = { ZX_TEST_HOLD_LIBRARY_MS: '6000' };

// When the page painted its first content, and when it asked for the library
// (the engine marks it on the page's timeline).
async function firstPaintAndLibrary(phone) {
  await phone.waitForMark('zx:sip-library-ready', 15000);
  return { paint: await phone.mark('first-contentful-paint'), library: await phone.mark('zx:sip-library-requested') };
}

describe('the first screen', () => {
  const rig = useRig({ user: null, peers: ['1002'] });

  test('before the library is there: the login takes typing, and a sign-in waits for it and succeeds', async () => {
    const home = await withPhone({ sipServer: rig.sip, env: HELD }, async (phone) => {
      await phone.waitForScreen('login');
      await phone.fill('#login-domain', rig.sip.domain);
      await phone.fill('#login-ext', '1001');
      await phone.fill('#login-pass', ACCOUNTS[1001]);
      assert.equal(await phone.getText('#login-ext'), '1001');
      assert.equal(await phone.sipLibraryLoaded(), false, 'typed before the library has run');
      await phone.click('#login-connect');
      const clicked = await phone.now();
      assert.equal(await phone.sipLibraryLoaded(), false, 'signed in before the library has run');
      await phone.waitRegistered();
      assert.ok((await phone.mark('zx:sip-library-ready')) > clicked, 'the library arrived after the click');
      return phone.home;
    });

    // The saved account at the next start: a link fills the dialpad before
    // the library is there, and its number is called as soon as registered.
    await withPhone({ sipServer: rig.sip, home, env: HELD }, async (phone) => {
      await phone.waitForScreen('dialpad');
      await phone.openLink('tel:1002');
      await phone.waitForNumber('1002');
      assert.equal(await phone.sipLibraryLoaded(), false, 'the link was followed before the library has run');
      await phone.waitRegistered();
      await phone.click('#dp-call');
      await rig.peers[1002].waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    });
  });

  test('the login is painted before the library is fetched; a saved account registers by itself at the next start', async () => {
    const signedOut = await firstPaintAndLibrary(rig.phone);
    assert.ok(signedOut.paint !== null && signedOut.paint < signedOut.library, JSON.stringify(signedOut));

    await rig.phone.signIn({ domain: rig.sip.domain, user: '1001', password: ACCOUNTS[1001] });
    await rig.phone.waitRegistered();
    const phone = await rig.restartPhone({ registered: false });
    const saved = await firstPaintAndLibrary(phone);
    assert.ok(saved.paint !== null && saved.paint < saved.library, JSON.stringify(saved));
    await phone.waitRegistered();
  });
});
