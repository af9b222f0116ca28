// Links opened with the phone, handed over by a later launch or given at the
// start: tel: and sip: put their number on the dialpad and call nothing until
// Call is pressed; what carries nothing dialable is ignored with a log line;
// a zirvex: link with a token signs in through the portal on loopback.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { dataFolder } = require('../testkit/app/app');
const { useRig, ACCOUNTS } = require('../testkit/rig');
const { withPhone } = require('../testkit/app/phone');
const { startPortal } = require('../testkit/portal');

const LOG = { ZX_LOG: 'warn' };


describe('links', () => {
  const rig = useRig({ peers: ['1002'], env: LOG });
  let phone;
  let alice; // 1002
  let portal;

  before(async () => {
    ({ phone } = rig);
    alice = rig.peers[1002];
    portal = await startPortal({
      accounts: { 'good-token': { domain: rig.sip.domain, extension: '1001', password: ACCOUNTS[1001] } },
    });
  });
  after(async () => {
    if (portal) await portal.stop();
  });

  test('tel: and sip: links put the number on the dialpad and call nothing; nothing dialable is ignored', async () => {
    await phone.click('#nav-chats');
    await phone.waitForScreen('chats');
    // link -> what the dialpad shows after it
    const cases = [
      ['tel:+1 (555) 010-2000', '+15550102000'],
      ['tel:1-800-FLOWERS', '+15550102000'],
      ['sip:1002@127.0.0.1', '1002'],
    ];
    for (const [link, number] of cases) {
      await phone.openLink(link);
      await phone.waitForNumber(number, 10000);
    }
    assert.equal(await phone.getVisibleScreen(), 'dialpad');
    assert.match(phone.app.stderr, /\[links\] ignored: nothing dialable in a tel: link/);
    assert.deepEqual(await phone.calls(), []);
    assert.equal(alice.seen('newRTCSession'), false, 'no call before Call is pressed');

    await phone.click('#dp-call');
    const ringing = await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    assert.equal(ringing.remote, '1001');
    await alice.reject(486, ringing.callId);
    await alice.waitFor('failed', (e) => e.callId === ringing.callId, 15000);
    await phone.waitForCalls((calls) => calls.length === 0, 'the call gone');
  });

  test('a zirvex: link with a token signs in through the portal, given at the start or handed over later', async () => {
    await rig.phone.stop(); // one phone for the account at a time
    const credsFile = (p) => path.join(dataFolder(p.home), 'creds.json');

    // At the start: the boot takes the link's token as it takes the start page's.
    await withPhone({ sipServer: rig.sip, args: ['zirvex://login?token=good-token', 'sip:1002@x'], env: LOG }, async (fresh) => {
      await fresh.waitRegistered();
      assert.equal(await fresh.getText('#dp-number'), '1002', 'a number given at the start waits on the dialpad');
      assert.equal(fs.readFileSync(credsFile(fresh), 'utf8'), '{"domain":"127.0.0.1","extension":"1001"}');
    });

    // Later: a refused token leaves the login; a good one signs in.
    await withPhone({ sipServer: rig.sip, env: LOG }, async (fresh) => {
      await fresh.waitForScreen('login');
      await fresh.openLink('zirvex:?token=refused-token');
      await fresh.openLink('zirvex:?token=good-token');
      await fresh.waitRegistered();
      assert.match(fresh.app.stderr, /\[links\] portal sign-in failed: Invalid token/);
    });
    assert.deepEqual(portal.tokens, ['good-token', 'refused-token', 'good-token']);
  });
});
