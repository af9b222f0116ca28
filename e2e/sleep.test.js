// The desktop's signals on a private system bus: logind (logind_service.py)
// records the phone's sleep lock and sends the machine to sleep, stopping
// the phone's processes once the lock is let go, as a suspended machine
// stops them; NetworkManager (network_manager_service.py) takes the machine
// off line and back.  Before sleep the phone's registration is gone from the
// server by the time the lock is let go, and the lock goes before the host's
// own wait runs out; at wake a new lock is taken and the phone registers
// again; the network coming back makes the page reconnect at once.
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { processTree } = require('../testkit/app/app');
const { startSystemBus } = require('../testkit/desktop/system_bus');
const { startLogind } = require('../testkit/desktop/logind');
const { startNetworkManager } = require('../testkit/desktop/network_manager');
const { waitUntil } = require('../testkit/wait');

// How long the host lets the machine wait for the page before sleep.
const HOST_WAIT_MS = 2000;

describe('the desktop: sleep, wake and the network', () => {
  let bus;
  let logind;
  let network;
  before(async () => {
    bus = await startSystemBus();
    logind = await startLogind(bus);
    network = await startNetworkManager(bus, { state: 'online', transport: 'ethernet' });
  });
  const rig = useRig(() => ({ peers: ['1002'], env: bus.env }));
  after(async () => {
    if (network) await network.stop();
    if (logind) await logind.stop();
    if (bus) bus.stop();
  });
  afterEach(() => rig.settle());

  test('before sleep the registration is gone when the lock is let go; at wake a new lock and registered again', async () => {
    const { phone } = rig;
    const alice = rig.peers[1002];
    const pid = phone.app.child.pid;
    const first = await logind.waitForLock(pid);
    assert.deepEqual([first.what, first.who, first.why, first.mode], ['sleep', 'Zirvex Phone', 'Signs the phone out before sleep', 'delay']);

    const slept = await logind.sleep({ freeze: processTree(pid) });
    assert.deepEqual(slept.held, [], 'the lock was let go');
    assert.ok(slept.waited_ms < HOST_WAIT_MS, `let go once the page was ready, not after the host's wait: ${slept.waited_ms} ms`);
    // The phone is stopped now: a call to it is refused by the server itself.
    const refused = await alice.call('1001');
    assert.equal((await alice.waitFor('failed', (e) => e.callId === refused, 15000)).status, 480);

    await logind.wake();
    const second = await logind.waitForLock(pid);
    assert.ok(second.id > first.id, 'a new lock after wake');
    await phone.waitRegistered(5000);
    const rung = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await alice.hangup(rung);
  });

  test('a page that never says it is ready holds the sleep for the host\'s wait only; a ready without a sleep lets nothing go', async () => {
    const { phone } = rig;
    const pid = phone.app.child.pid;
    const lock = await logind.waitForLock(pid);
    // request, arguments -> answer
    const answers = [
      ['sleep_ready', undefined, { value: null }],
      ['sleep_ready', { any: 1 }, { value: null }],
      ['shell_status', {}, { error: 'Command shell_status not found' }],
    ];
    for (const [name, args, answer] of answers) assert.deepEqual(await phone.powerRequest(name, args), answer, name);
    assert.equal(lock.released, false, 'the lock is still held');

    await phone.neverReadyForSleep();
    const slept = await logind.sleep({ freeze: processTree(pid) });
    assert.deepEqual(slept.held, [], 'let go before logind\'s own limit');
    assert.ok(slept.waited_ms >= HOST_WAIT_MS - 100, `held for the host's wait: ${slept.waited_ms} ms`);
    await logind.wake();
    await phone.waitRegistered(5000);
  });

  test('the network back on line, or on another transport, makes the page reconnect at once', async () => {
    const { phone } = rig;
    await phone.recordDesktopSignals();
    const signals = () => phone.desktopSignals();
    const heard = (what, predicate) =>
      waitUntil(async () => (await signals()).find(([channel, payload]) => channel === 'host://network' && predicate(payload)), { what });
    network.set({ state: 'offline', transport: 'none' });
    await heard('the network gone', (change) => change.reachable === false);
    const offline = (await signals()).length;

    network.set({ state: 'online', transport: 'wifi' });
    await heard('the network back', (change) => change.reachable === true && change.transport === 'wifi');
    network.set({ transport: 'cellular' });
    await heard('the move to cellular', (change) => change.transport === 'cellular');
    assert.deepEqual((await signals()).slice(offline), [
      // The transport is told first, while the network is still off line.
      ['host://network', { reachable: false, transport: 'wifi', cause: 'transport' }],
      ['reconnectNow', 'network'],
      ['host://network', { reachable: true, transport: 'wifi', cause: 'reachability' }],
      ['reconnectNow', 'transport'],
      ['host://network', { reachable: true, transport: 'cellular', cause: 'transport' }],
    ]);
    await phone.waitRegistered(5000);
  });
});
