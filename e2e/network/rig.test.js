// The network rig itself: the phone reaches the server in the other
// namespace by its veth address, a call through the rig carries audio both
// ways, silence and loss stop what they say and their end restores it, and
// the rig leaves nothing behind, also when its process is cut short.
'use strict';

const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { useRig } = require('../../testkit/rig');
const { run } = require('../../testkit/net/namespace');
const { startNetworkRig } = require('../../testkit/net/network_rig');
const { SIP_PORT } = require('../../testkit/app/phone');
const { waitUntil } = require('../../testkit/wait');
const { SILENCE } = require('../../testkit/audio_level');
const { phoneCalls, audioBothWays, peerHangsUp } = require('./network_calls');

// What is left of a rig's names in this namespace and the machine's list of namespaces.
function leftovers({ namespace, veth, table }) {
  return {
    namespace: run('ip', ['netns', 'list']).split('\n').some((line) => line.split(' ')[0] === namespace),
    veth: run('ip', ['-o', 'link', 'show']).includes(`${veth}@`),
    table: run('nft', ['list', 'tables']).split('\n').includes(`table ip ${table}`),
    defaultRoute: run('ip', ['-4', 'route', 'show', 'default']).trim() !== '',
    routeLocalnet: run('sysctl', ['-n', 'net.ipv4.conf.all.route_localnet']).trim() === '1',
  };
}
const NOTHING_LEFT = { namespace: false, veth: false, table: false, defaultRoute: false, routeLocalnet: false };

describe('through the rig', () => {
  const rig = useRig({ peers: ['1002'], network: true });

  afterEach(async () => {
    rig.net.silence(false);
    rig.net.loss(0);
    await rig.settle();
  });

  test('the phone is registered from its veth address, and a call carries audio both ways', async () => {
    const { net } = rig;
    // The server's end of each connection, seen in its namespace: the phone's comes from A's veth.
    const seen = run('ss', ['-tnH', 'state', 'established', 'sport', '=', `:${SIP_PORT}`], { ns: net.namespace });
    assert.match(seen, new RegExp(`${net.serverAddress}:${SIP_PORT}\\s+${net.address.replace(/\./g, '\\.')}:\\d+`));
    const callId = await phoneCalls(rig.phone, rig.peers[1002]);
    await audioBothWays(rig.phone, rig.peers[1002], callId);
    await peerHangsUp(rig.phone, rig.peers[1002], callId);
  });

  test('silence: the server gives no answer until it ends', async () => {
    assert.match(await rig.sip.probe(), /^SIP\/2\.0 200 /);
    rig.net.silence(true);
    await assert.rejects(rig.sip.probe(), /timeout/);
    rig.net.silence(false);
    assert.match(await rig.sip.probe(), /^SIP\/2\.0 200 /);
  });

  test('loss of every packet silences both ends of a call; its end brings the audio back', async () => {
    const alice = rig.peers[1002];
    const callId = await phoneCalls(rig.phone, alice);
    await audioBothWays(rig.phone, alice, callId);
    rig.net.loss(100);
    await waitUntil(async () => (await alice.audioLevel({ callId })) < SILENCE, { what: 'the peer hearing nothing' });
    await waitUntil(async () => (await rig.phone.audioLevel()) < SILENCE, { what: 'the phone hearing nothing' });
    rig.net.loss(0);
    await audioBothWays(rig.phone, alice, callId);
  });
});

describe('the end of the rig', () => {
  test('stop() and a process ended by a signal leave no namespace, veth, table or route behind', async () => {
    // A test process of its own makes a rig and is stopped by SIGTERM; its
    // exit handlers remove the rig.
    const rigModule = path.resolve(__dirname, '../../testkit/net/network_rig');
    const script = `const { startNetworkRig } = require(${JSON.stringify(rigModule)});
      const { namespace, veth, table } = startNetworkRig({ port: ${SIP_PORT} });
      console.log(JSON.stringify({ namespace, veth, table }));
      setInterval(() => {}, 1000);`;
    const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    const names = await new Promise((resolve, reject) => {
      child.stdout.once('data', (line) => resolve(JSON.parse(line)));
      child.once('exit', (code) => reject(new Error(`the rig's process ended with ${code}`)));
    });
    assert.deepEqual(leftovers(names), { namespace: true, veth: true, table: true, defaultRoute: true, routeLocalnet: true });
    child.kill('SIGTERM');
    await exited;
    assert.deepEqual(leftovers(names), NOTHING_LEFT);

    const net = startNetworkRig({ port: SIP_PORT });
    net.changeAddress();
    net.linkDown();
    net.silence(true);
    net.stop();
    assert.deepEqual(leftovers(net), NOTHING_LEFT);
  });
});
