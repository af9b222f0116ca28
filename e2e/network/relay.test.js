// Audio through a firewall: the phone's network blocks UDP (nftables on its
// side of the rig), as offices, hotels and some VPNs do, and only TCP to the
// SIP service and to the TURN relay (coturn, with a certificate of the test
// CA) gets through.  Each call is checked at both ends by its sound, by the
// path the web view selected, by what the call screen and the history row
// say of it; with no path at all, the call ends in words soon after the
// answer.
'use strict';

const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig, ACCOUNTS } = require('../../testkit/rig');
const { startPortal } = require('../../testkit/portal');
const { waitUntil } = require('../../testkit/wait');
const { SIP_PORT } = require('../../testkit/app/phone');
const { TURN_PORT, TURNS_PORT } = require('../../testkit/net/turn_server');
const { phoneCalls, audioBothWays, peerHangsUp } = require('../../testkit/calls');

const NO_PATH = 'No audio path: the network blocks calls';

// The path of the phone's one call, once one is selected.
async function pathOf(phone) {
  return waitUntil(async () => {
    const paths = (await phone.mediaPaths()).filter((p) => p.type);
    return paths.length === 1 && paths[0];
  }, { what: 'a selected candidate pair on the phone', timeoutMs: 15000 });
}

describe('calls behind a firewall that blocks UDP', () => {
  const rig = useRig({ peers: ['1002'], network: true, relay: true });

  afterEach(async () => {
    rig.net.firewall(null);
    if ((await rig.phone.calls()).length) await rig.phone.click('#call-hangup').catch(() => {});
    await rig.settle();
  });

  const cases = [
    { name: 'no firewall: a direct path, no relay', firewall: null, path: (p) => p.type !== 'relay', relayed: false },
    {
      name: 'UDP blocked: the relay over TCP',
      firewall: { tcp: [SIP_PORT, TURN_PORT] },
      path: (p) => p.type === 'relay' && p.relayProtocol === 'tcp',
      relayed: true,
    },
    {
      name: 'UDP blocked, only TLS to the relay: the relay over TLS',
      firewall: { tcp: [SIP_PORT, TURNS_PORT] },
      path: (p) => p.type === 'relay' && p.relayProtocol === 'tls',
      relayed: true,
    },
  ];
  for (const c of cases) {
    test(c.name, { timeout: 90000 }, async () => {
      const { phone } = rig;
      const alice = rig.peers[1002];
      rig.net.firewall(c.firewall);
      const callId = await phoneCalls(phone, alice);
      await audioBothWays(phone, alice, callId);
      const path = await pathOf(phone);
      assert.ok(c.path(path), JSON.stringify(path));
      // Beside the grade, once the call is graded.
      await phone.waitForHidden('#call-quality', false);
      await phone.waitForHidden('#call-relayed', !c.relayed);
      const rowsBefore = await phone.lastHistoryId();
      await peerHangsUp(phone, alice, callId);
      const [row] = await phone.waitForRows(rowsBefore, 1);
      assert.equal(row.relayed, c.relayed);
    });
  }

  test('UDP blocked during a direct call: the recovery moves it to the relay', { timeout: 90000 }, async () => {
    const { phone } = rig;
    const alice = rig.peers[1002];
    const callId = await phoneCalls(phone, alice);
    await audioBothWays(phone, alice, callId);
    assert.notEqual((await pathOf(phone)).type, 'relay');
    rig.net.firewall({ tcp: [SIP_PORT, TURN_PORT, TURNS_PORT] });
    await waitUntil(async () => (await pathOf(phone)).type === 'relay',
      { what: 'the call moved to the relay', timeoutMs: 25000 });
    await audioBothWays(phone, alice, callId, 20000);
    assert.equal((await phone.calls()).length, 1, 'the same call');
    await peerHangsUp(phone, alice, callId);
  });

  test('UDP blocked and the relay refusing the password: the call ends in words soon after the answer',
    { timeout: 90000 }, async () => {
      const { phone } = rig;
      const alice = rig.peers[1002];
      const warnings = [];
      const onConsole = (m) => warnings.push(m.text());
      phone.page.on('console', onConsole);
      try {
        await rig.restartTurn({ password: 'not-the-phones' });
        rig.net.firewall({ tcp: [SIP_PORT, TURN_PORT, TURNS_PORT] });
        const callId = await phoneCalls(phone, alice);
        const answered = alice.events.find((e) => e.type === 'confirmed' && e.callId === callId);
        const ended = await alice.waitFor('ended', (e) => e.callId === callId, 15000);
        assert.ok(ended.at - answered.at < 10000, `ended ${ended.at - answered.at} ms after the answer`);
        await phone.waitForText('#call-status', NO_PATH, 5000);
        const refusals = warnings.filter((w) => w.includes('refused the credentials: 401'));
        assert.ok(refusals.length >= 1, warnings.join('\n'));
        assert.equal(new Set(refusals).size, refusals.length, `logged once each:\n${refusals.join('\n')}`);
      } finally {
        phone.page.off('console', onConsole);
        await rig.restartTurn();
      }
    });

  // Last: the phone keeps the portal's credentials for the rest of its run.
  test('the portal\'s time-limited credentials serve the calls in place of the deployment\'s', { timeout: 90000 },
    async () => {
      const { phone } = rig;
      const alice = rig.peers[1002];
      const turn = {
        urls: [`turn:127.0.0.1:${TURN_PORT}?transport=tcp`], username: 'portal-1001', credential: 'p-secret', ttl: 600,
      };
      const portal = await startPortal({
        accounts: { relayed: { domain: rig.sip.domain, extension: '1001', password: ACCOUNTS[1001], turn } },
      });
      try {
        // A relay that knows only the portal's user: the deployment's is refused.
        await rig.restartTurn({ user: turn.username, password: turn.credential });
        await phone.openLink('zirvex:?token=relayed');
        const account = `1001@${rig.sip.domain}`;
        await phone.waitForText('#zx-ask-text', `Sign in as ${account}? This replaces ${account}.`);
        await phone.click('#zx-ask-yes');
        await waitUntil(async () => {
          const servers = await phone.page.evaluate(() => ZXHost.core.invoke('cmd_get_ice_servers'));
          return servers.ice_servers.some((s) => s.username === turn.username);
        }, { what: 'the portal\'s relay held by the host' });
        await phone.waitRegistered();
        rig.net.firewall({ tcp: [SIP_PORT, TURN_PORT] });
        const callId = await phoneCalls(phone, alice);
        await audioBothWays(phone, alice, callId);
        const path = await pathOf(phone);
        assert.ok(path.type === 'relay' && path.relayProtocol === 'tcp', JSON.stringify(path));
        await peerHangsUp(phone, alice, callId);
      } finally {
        await portal.stop();
        await rig.restartTurn();
      }
    });
});
