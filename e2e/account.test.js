// The signed-in account as the whole page sees it: after signing out and
// signing in to another domain through a portal link, calls go to the new
// domain; a portal link that arrives while an account is signed in asks
// first, and nothing changes unless the user agrees.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { dataFolder } = require('../testkit/app/app');
const { useRig, ACCOUNTS } = require('../testkit/rig');
const { startPortal } = require('../testkit/portal');
const { waitUntil } = require('../testkit/wait');

describe('the account', () => {
  const rig = useRig({ user: null, peers: ['1002'] });
  let phone;
  let alice; // 1002
  let portal;
  const savedAccount = () => JSON.parse(fs.readFileSync(path.join(dataFolder(phone.home), 'creds.json'), 'utf8'));

  before(async () => {
    ({ phone } = rig);
    alice = rig.peers[1002];
    portal = await startPortal({
      accounts: {
        'as-1001': { domain: rig.sip.domain, extension: '1001', password: ACCOUNTS[1001] },
        'as-1003': { domain: rig.sip.domain, extension: '1003', password: ACCOUNTS[1003] },
      },
    });
  });
  after(async () => {
    if (portal) await portal.stop();
  });

  // `peer` calls `number`: the phone shows the incoming screen and declines.
  async function ringsThePhone(peer, number) {
    const callId = await peer.call(number);
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-decline');
    await peer.waitFor('failed', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('dialpad');
  }

  test('signed out, then signed in to another domain by a portal link: calls go to the new domain', async () => {
    // "localhost" is a name of the same service, so both domains register.
    await phone.signIn({ domain: 'localhost', user: '1001', password: ACCOUNTS[1001] });
    await phone.waitRegistered();
    await phone.click('#nav-settings');
    await phone.waitForScreen('settings');
    await phone.click('#settings-signout');
    await phone.waitForScreen('login');
    assert.equal(await phone.getText('#login-domain'), 'localhost', 'the form keeps what was typed');

    await phone.openLink('zirvex:?token=as-1001');
    await phone.waitRegistered();
    await phone.dial('1002');
    const ringing = await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    assert.equal(ringing.toDomain, rig.sip.domain);
    await alice.reject(486, ringing.callId);
    await phone.waitForScreen('dialpad');
  });

  test('a portal link while signed in asks first: Cancel keeps the account, Sign in replaces it', async () => {
    assert.equal(savedAccount().extension, '1001');
    await phone.openLink('zirvex:?token=as-1003');
    await phone.waitForText('#zx-ask-text', `Sign in as 1003@${rig.sip.domain}? This replaces 1001@${rig.sip.domain}.`);
    assert.equal(savedAccount().extension, '1001', 'nothing saved while the question is open');
    await phone.click('#zx-ask-no');
    await phone.waitForGone('#zx-ask');
    assert.equal(await phone.getText('#dp-status-text'), 'Registered');
    assert.equal(savedAccount().extension, '1001');
    await ringsThePhone(alice, '1001');

    await phone.openLink('zirvex:?token=as-1003');
    await phone.waitForText('#zx-ask-text', `Sign in as 1003@${rig.sip.domain}? This replaces 1001@${rig.sip.domain}.`);
    await phone.recordTexts(['dp-status-text']);
    await phone.click('#zx-ask-yes');
    await waitUntil(() => savedAccount().extension === '1003', { what: 'the new account saved' });
    // Registered anew: the badge passes through "Connecting".
    const badges = [];
    await waitUntil(async () => {
      badges.push(...((await phone.seenTexts())['dp-status-text'] || []));
      return badges.includes('Connecting') && badges.at(-1) === 'Registered';
    }, { what: 'registered as 1003' });
    await ringsThePhone(alice, '1003');
    assert.deepEqual(portal.tokens, ['as-1001', 'as-1003', 'as-1003']);
  });
});
