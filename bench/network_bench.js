// Behind the network rig (testkit/net/network_rig.js: the server and a peer
// in a network namespace of their own, joined to this one by a veth): how
// long the phone takes to notice that its connection went silent (its
// packets dropped), idle and during a call, and, once the network is back,
// how long until it is "Registered" again by itself (no word from the
// desktop: its own pause of 2 to 10 s and the time to open).  Run it in a
// network namespace with only loopback up (bench/run.sh does).  Prints
// figures; never fails on them.
'use strict';

const { startRig } = require('../testkit/rig');
const { sleep } = require('../testkit/app/app');

const RUNS = Number(process.env.ZX_BENCH_RUNS || 3);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Resolves with the wall-clock time at which the dialpad's badge next says
// something that `wanted` (a regular expression's text) matches, watched in
// the page from now on.
async function nextBadge(phone, wanted) {
  await phone.page.evaluate((pattern) => {
    window.__zxBadgeAt = new Promise((resolve) => {
      const matches = () => new RegExp(pattern).test((document.getElementById('dp-status-text') || {}).textContent);
      new MutationObserver((_, observer) => {
        if (!matches()) return;
        observer.disconnect();
        resolve(performance.timeOrigin + performance.now());
      }).observe(document.getElementById('app'), { childList: true, characterData: true, subtree: true });
    });
  }, wanted);
  return () => phone.page.evaluate(() => window.__zxBadgeAt);
}

async function silentFor(rig, { inCall }) {
  const { phone } = rig;
  const alice = rig.peers[1002];
  const noticed = [];
  const back = [];
  for (let i = 0; i < RUNS; i++) {
    let callId = null;
    if (inCall) {
      callId = await alice.call('1001');
      await phone.waitForScreen('incoming');
      await phone.click('#incoming-accept');
      await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    }
    // Past the last question's answer, at a random point of the pace.
    await sleep(1000 + Math.random() * 2000);
    const left = await nextBadge(phone, '^(?!Registered$)');
    const start = Date.now();
    rig.net.silence(true);
    noticed.push((await left()) - start);
    const registered = await nextBadge(phone, '^Registered$');
    rig.net.silence(false);
    const end = Date.now();
    back.push((await registered()) - end);
    if (callId) {
      await alice.hangup(callId);
      await phone.waitForScreen('dialpad', 20000);
    }
  }
  const where = inCall ? 'during a call' : 'idle';
  console.log(`a silent connection noticed ${where} (median of ${RUNS}): ${median(noticed).toFixed(0)} ms `
    + `(worst ${Math.max(...noticed).toFixed(0)} ms; target <= ${inCall ? 5000 : 15000} ms)`);
  console.log(`the network back, to "Registered" ${where}, no word from the desktop (median of ${RUNS}): `
    + `${median(back).toFixed(0)} ms (worst ${Math.max(...back).toFixed(0)} ms)`);
}

(async () => {
  const rig = await startRig({ peers: ['1002'], network: true });
  try {
    await silentFor(rig, { inCall: false });
    await silentFor(rig, { inCall: true });
  } finally {
    await rig.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
