'use strict';
// The one setup shared by the end-to-end files that need a SIP service: a
// Kamailio on the phone's test port, the real phone signed in, and
// registered JsSIP peers; with `network`, the server and the peers sit
// behind the network rig (testkit/net/network_rig.js, at rig.net), whose
// network the cases break on purpose.
//
//   const rig = useRig({ peers: ['1002', '1003'] });   // in a describe()
//   test('…', async () => { await rig.peers[1002].call('1001'); … });
//   afterEach(() => rig.settle());                     // no call left behind

const { before, after } = require('node:test');
const { startSipServer } = require('./sip/sip_server');
const { createPeer } = require('./sip/peer');
const { startNetworkRig } = require('./net/network_rig');
const { startTurnServer, TURN_PORT, TURNS_PORT } = require('./net/turn_server');
const { startPhone, SIP_PORT } = require('./app/phone');
const { chromiumFlags } = require('./app/app');
const { waitUntil } = require('./wait');

// The test accounts: user -> password.  1002's holds what the server's
// accounts table must escape (':' and '\') and a '#' that is no comment there.
const ACCOUNTS = { 1001: 'pw-1001', 1002: 'b:\\#2', 1003: 'pw-1003', 1004: 'pw-1004' };

// Every part is stopped, also after one that failed to; the first failure
// is thrown at the end.
async function stopRig(rig) {
  const failures = [];
  const attempt = async (stop) => {
    try {
      await stop();
    } catch (e) {
      failures.push(e);
    }
  };
  if (rig.phone) await attempt(() => rig.phone.stop());
  await Promise.all(Object.values(rig.peers).map((peer) => attempt(() => peer.close())));
  if (rig.turn) await attempt(() => rig.turn.stop());
  if (rig.sip) await attempt(() => rig.sip.stop());
  if (rig.net) await attempt(() => rig.net.stop());
  if (failures.length) throw failures[0];
}

// Hangs up every call of the peers and waits until the phone has no call
// left and shows the dialpad again.
async function settle(rig) {
  for (const peer of Object.values(rig.peers)) {
    for (const callId of await peer.calls()) await peer.hangup(callId).catch(() => {});
  }
  await waitUntil(async () => (await rig.phone.calls()).length === 0, { what: 'no call left on the phone', timeoutMs: 20000 });
  await rig.phone.waitForScreen('dialpad', 20000);
}

/**
 * Starts the SIP service, the phone (signed in as `user` unless it is null)
 * and one registered peer per name in `peers`; peerOptions[name] are extra
 * createPeer options (video, autoAnswer, echo); `env` is the phone's extra
 * environment; `network` puts the server and the peers behind the network
 * rig (rig.net); `relay` (with `network`) adds the TURN relay behind it
 * (rig.turn); `gruu: false` runs a server whose registrations get no GRUU.
 * Fills and answers `rig`.
 */
async function startRig({
  user = '1001', peers = [], peerOptions = {}, accounts = ACCOUNTS, port = SIP_PORT, env = {}, network = false, gruu = true,
  relay = false,
} = {}, rig = {}) {
  Object.assign(rig, { accounts, sip: null, phone: null, peers: {}, net: null, turn: null });
  // Behind the rig, the phone's loopback leads to none of its far ends: it
  // offers its real addresses only, as on a real machine.
  if (network) env = { QTWEBENGINE_CHROMIUM_FLAGS: chromiumFlags({ loopbackCandidates: false }), ...env };
  rig.stop = () => stopRig(rig);
  rig.settle = () => settle(rig);
  // Kamailio ends and starts again on the same port, forgetting every
  // registration and connection, as a server's restart does.
  rig.restartSip = () => rig.sip.restart();
  // The peer's browser killed hard, as when a far end's machine dies: no
  // BYE, no unregistration; the rig forgets the peer.
  rig.killPeer = async (name) => {
    const peer = rig.peers[name];
    delete rig.peers[name];
    await peer.close({ abrupt: true });
  };
  // Ends the phone and starts it again on the same HOME, as a user's restart
  // does; waits until it has registered by itself unless told otherwise.
  rig.restartPhone = async ({ registered = true } = {}) => {
    const { home } = rig.phone;
    await rig.phone.stop();
    rig.phone = await startPhone({ sipServer: rig.sip, home, env });
    if (registered) await rig.phone.waitRegistered();
    return rig.phone;
  };
  // The relay started again, e.g. with a password other than the phone's.
  rig.restartTurn = async (options = {}) => {
    await rig.turn.stop();
    rig.turn = null;
    rig.turn = await startTurnServer({ net: rig.net, ...options });
  };
  try {
    if (network) rig.net = startNetworkRig({ port, relayPorts: relay ? [TURN_PORT, TURNS_PORT] : [] });
    if (relay) rig.turn = await startTurnServer({ net: rig.net });
    const netns = rig.net ? rig.net.namespace : null;
    const address = rig.net ? rig.net.serverAddress : undefined;
    rig.sip = await startSipServer({ port, accounts, netns, address, gruu });
    const started = await Promise.allSettled([
      startPhone({ sipServer: rig.sip, env }),
      ...peers.map((name) => createPeer({
        sipServer: rig.sip, user: name, password: accounts[name], netns, ...peerOptions[name],
      })),
    ]);
    const [phone, ...made] = started.map((s) => (s.status === 'fulfilled' ? s.value : null));
    rig.phone = phone;
    peers.forEach((name, i) => { if (made[i]) rig.peers[name] = made[i]; });
    const failed = started.find((s) => s.status === 'rejected');
    if (failed) throw failed.reason;
    await Promise.all(Object.values(rig.peers).map((peer) => peer.register()));
    if (user) {
      await phone.signIn({ domain: rig.sip.domain, user, password: accounts[user] });
      await phone.waitRegistered();
    }
  } catch (e) {
    await stopRig(rig).catch(() => {});
    throw e;
  }
  return rig;
}

/**
 * startRig() before the tests of the current suite, stopped after them.
 * `options` may be a function, asked for them when the rig starts.
 */
function useRig(options) {
  const rig = {};
  before(() => startRig(typeof options === 'function' ? options() : options, rig));
  after(async () => {
    if (rig.stop) await rig.stop();
  });
  return rig;
}

module.exports = { ACCOUNTS, startRig, useRig };
