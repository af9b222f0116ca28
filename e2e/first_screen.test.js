// The first screen does not wait for the SIP library: the login (and, with a
// saved account, the dialpad showing "Connecting") is painted before the
// library is fetched, and the account registers once it is there.
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { useRig, ACCOUNTS } = require('./support/rig');

// When the page painted its first content, and when it asked for the library
// (the engine marks it on the page's timeline).
async function firstPaintAndLibrary(phone) {
  await phone.page.waitForFunction(() => performance.getEntriesByName('zx:sip-library-ready').length > 0, { timeout: 15000 });
  return phone.page.evaluate(() => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return { paint: paint ? paint.startTime : null, library: performance.getEntriesByName('zx:sip-library-requested')[0].startTime };
  });
}

describe('the first screen', () => {
  const rig = useRig({ user: null });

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
