// The desktop's signals on a private system bus (the tests' logind and
// NetworkManager), against the phone signed in on loopback: how long sleep
// waits for the phone's sign-out, the wake's PrepareForSleep(false) to
// "Registered", and the network back on line to "Registered" after the
// server went away, beside the same without the network's word (the
// library's own pause).  Prints figures; never fails on them.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startSipServer } = require('../testkit/sip/sip_server');
const { startPhone, SIP_PORT } = require('../testkit/app/phone');
const { processTree, sleep } = require('../testkit/app/app');
const { startSystemBus } = require('../testkit/desktop/system_bus');
const { startLogind } = require('../testkit/desktop/logind');
const { startNetworkManager } = require('../testkit/desktop/network_manager');

const RUNS = Number(process.env.ZX_BENCH_RUNS || 5);
const ACCOUNTS = { 1001: 'bench-1001' };

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Resolves with the wall-clock time at which the dialpad's badge next says
// "Registered", watched in the page from now on (after it said anything else).
async function nextRegistered(phone) {
  await phone.page.evaluate(() => {
    window.__zxRegisteredAt = new Promise((resolve) => {
      const badge = () => (document.getElementById('dp-status-text') || {}).textContent;
      let left = badge() !== 'Registered';
      new MutationObserver((_, observer) => {
        if (badge() !== 'Registered') left = true;
        else if (left) {
          observer.disconnect();
          resolve(performance.timeOrigin + performance.now());
        }
      }).observe(document.getElementById('app'), { childList: true, characterData: true, subtree: true });
    });
  });
  return () => phone.page.evaluate(() => window.__zxRegisteredAt);
}

(async () => {
  const bus = await startSystemBus();
  const logind = await startLogind(bus);
  const network = await startNetworkManager(bus, { state: 'online', transport: 'ethernet' });
  // A folder of its own, kept while the server is down between runs.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zx-bench-sip-'));
  const sip = await startSipServer({ port: SIP_PORT, accounts: ACCOUNTS, dir });
  const phone = await startPhone({ sipServer: sip, env: bus.env });
  try {
    await phone.signIn({ domain: sip.domain, user: '1001', password: ACCOUNTS[1001] });
    await phone.waitRegistered();
    const pid = phone.app.child.pid;
    const waited = [];
    const woke = [];
    for (let i = 0; i < RUNS; i++) {
      await logind.waitForLock(pid);
      const registered = await nextRegistered(phone);
      waited.push((await logind.sleep({ freeze: processTree(pid) })).waited_ms);
      const start = Date.now();
      await logind.wake();
      woke.push((await registered()) - start);
    }
    console.log(`sleep's wait for the sign-out, PrepareForSleep(true) to the lock let go (median of ${RUNS}): ${median(waited)} ms (at most 2000 ms)`);
    console.log(`wake, PrepareForSleep(false) to "Registered" (median of ${RUNS}): ${median(woke).toFixed(0)} ms (target <= 5000 ms)`);

    // The server goes away while the machine is off line, the phone notices
    // and waits to try again; the server comes back and, at that moment, the
    // network's return brings the phone back, or only its own pause does.
    for (const told of [true, false]) {
      const back = [];
      for (let i = 0; i < RUNS; i++) {
        network.set({ state: 'offline' });
        const registered = await nextRegistered(phone);
        await sip.stop();
        await phone.waitForRegistration('disconnected', 20000);
        await sleep(500);
        await sip.restart();  // started again
        const start = Date.now();
        if (told) network.set({ state: 'online' });
        back.push((await registered()) - start);
        if (!told) network.set({ state: 'online' });
      }
      console.log(
        `the server back, to "Registered" (median of ${RUNS}): ${median(back).toFixed(0)} ms ` +
          (told ? 'with the network back on line at that moment' : 'without a word from the network (what is left of the pause of 2 to 10 s)'),
      );
    }
  } finally {
    await phone.stop();
    await sip.stop();
    fs.rmSync(dir, { recursive: true, force: true });
    await network.stop();
    await logind.stop();
    bus.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
