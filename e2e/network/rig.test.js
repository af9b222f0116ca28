// The network rig itself: the phone reaches the server in the other
// namespace from its veth address (a changed one for new connections), a
// call through the rig carries audio both ways, silence, the link down and
// loss stop what they say and their end restores it, and the rig leaves
// nothing behind, also when its process is cut short.
'use strict';

const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { useRig } = require('../../testkit/rig');
const { run, namespaceExists } = require('../../testkit/net/namespace');
const { startNetworkRig } = require('../../testkit/net/network_rig');
const { SIP_PORT } = require('../../testkit/app/phone');
const { waitUntil } = require('../../testkit/wait');
const { SILENCE } = require('../../testkit/audio_level');
const { openSipSocket } = require('../../testkit/sip/sip_socket');
const { phoneCalls, audioBothWays, peerHangsUp } = require('../../testkit/calls');

// What is left of a rig's names in this namespace and the machine's list of namespaces.
function leftovers({ namespace, veth, table }) {
  return {
    namespace: namespaceExists(namespace),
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
    rig.net.linkUp();
    rig.net.loss(0);
    await rig.settle();
  });

  // The server's established connections, seen in its namespace: 'server peer' per line.
  const serverConnections = () => run('ss', ['-tnH', 'state', 'established', 'sport', '=', `:${SIP_PORT}`],
    { ns: rig.net.namespace }).trim().split('\n').map((line) => line.trim().split(/\s+/).slice(-2).join(' '));

  test('the phone is registered from its veth address, and a call carries audio both ways', async () => {
    const { net } = rig;
    const phoneSide = `${net.serverAddress}:${SIP_PORT} ${net.address}:`;
    assert.ok(serverConnections().some((c) => c.startsWith(phoneSide)), serverConnections().join('; '));
    const callId = await phoneCalls(rig.phone, rig.peers[1002]);
    await audioBothWays(rig.phone, rig.peers[1002], callId);
    await peerHangsUp(rig.phone, rig.peers[1002], callId);
  });

  // Each way to cut the phone's namespace off the server, and its end.
  const CUTS = [
    ['silence', (net) => net.silence(true), (net) => net.silence(false)],
    ['the link down', (net) => net.linkDown(), (net) => net.linkUp()],
  ];
  for (const [name, cut, mend] of CUTS) {
    test(`${name}: the server gives no answer until it ends`, async () => {
      assert.match(await rig.sip.probe(), /^SIP\/2\.0 200 /);
      cut(rig.net);
      await assert.rejects(rig.sip.probe());
      mend(rig.net);
      assert.match(await rig.sip.probe(), /^SIP\/2\.0 200 /);
    });
  }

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

  // Last: the phone's connection dies with the old address.
  test('a changed address: new connections come from it', async () => {
    const before = rig.net.address;
    const after = rig.net.changeAddress();
    assert.notEqual(after, before);
    const socket = await openSipSocket(SIP_PORT, rig.sip.caPem);
    try {
      const { port } = socket.socket.address();
      assert.ok(serverConnections().includes(`${rig.net.serverAddress}:${SIP_PORT} ${after}:${port}`),
        serverConnections().join('; '));
    } finally {
      socket.close();
    }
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
    const all = Object.fromEntries(Object.keys(NOTHING_LEFT).map((name) => [name, true]));
    assert.deepEqual(leftovers(names), all, 'the rig was there');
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
