// Call set-up through the TURN relay against a direct path, behind the
// network rig with the relay (testkit/rig.js: coturn beside the server and
// the peer): from the dial to the far end's "confirmed", and to the first
// candidate pair the phone's web view selects, direct (no firewall), then
// with UDP blocked through the relay over TCP and over TLS.  Run it in a
// network namespace with only loopback up (bench/run.sh does).  Prints
// figures; never fails on them.
'use strict';

const { startRig } = require('../testkit/rig');
const { SIP_PORT } = require('../testkit/app/phone');
const { TURN_PORT, TURNS_PORT } = require('../testkit/net/turn_server');
const { waitUntil } = require('../testkit/wait');

const RUNS = Number(process.env.ZX_BENCH_RUNS || 5);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const PATHS = [
  { name: 'direct', firewall: null },
  { name: 'relay over TCP', firewall: { tcp: [SIP_PORT, TURN_PORT] } },
  { name: 'relay over TLS', firewall: { tcp: [SIP_PORT, TURNS_PORT] } },
];

async function setUp(rig, path) {
  const { phone } = rig;
  const alice = rig.peers[1002];
  rig.net.firewall(path.firewall);
  const confirmed = [];
  const selected = [];
  try {
    for (let i = 0; i < RUNS; i++) {
      const start = Date.now();
      await phone.dial('1002');
      const ringing = await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
      await alice.answer({ callId: ringing.callId });
      const up = await alice.waitFor('confirmed', (e) => e.callId === ringing.callId, 15000);
      confirmed.push(up.at - start);
      const found = await waitUntil(async () => {
        const [p] = (await phone.mediaPaths()).filter((x) => x.type);
        return p && Date.now();
      }, { what: 'a selected pair', timeoutMs: 15000, intervalMs: 10 });
      selected.push(found - start);
      await alice.hangup(ringing.callId);
      await phone.waitForScreen('dialpad', 20000);
      await phone.waitForCalls((calls) => calls.length === 0, 'no call left');
    }
  } finally {
    rig.net.firewall(null);
  }
  return { confirmed: median(confirmed), selected: median(selected) };
}

(async () => {
  const rig = await startRig({ peers: ['1002'], network: true, relay: true });
  try {
    const figures = [];
    for (const path of PATHS) figures.push([path.name, await setUp(rig, path)]);
    const [, direct] = figures[0];
    for (const [name, f] of figures) {
      console.log(`call set-up, ${name} (median of ${RUNS}): dial to the far end's "confirmed" ${f.confirmed} ms `
        + `(${(f.confirmed / direct.confirmed).toFixed(2)}x direct), to a selected media path ${f.selected} ms `
        + `(${(f.selected / direct.selected).toFixed(2)}x direct)`);
    }
  } finally {
    await rig.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
