// Registration and call set-up on loopback, side by side in one run: the
// phone against plain JsSIP in the same web engine, on the same SIP server.
// Prints figures; never fails on them.
'use strict';

const { startSipServer } = require('../testkit/sip/sip_server');
const { createPeer } = require('../testkit/sip/peer');
const { startPhone, SIP_PORT } = require('../testkit/app/phone');
const { waitUntil } = require('../testkit/wait');

const RUNS = Number(process.env.ZX_BENCH_RUNS || 5);
// Single sign-ins vary by about 10 ms on a loaded two-core machine: more runs.
const LOGIN_RUNS = Number(process.env.ZX_BENCH_LOGIN_RUNS || 15);
const ACCOUNTS = { 1001: 'bench-1001', 1002: 'bench-1002', 1003: 'bench-1003' };

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Both sign-in figures are taken inside the page, so that neither carries the
// automation's own round trips: the phone from the login click to the
// dialpad's "Registered", plain JsSIP from a new user agent to its
// 'registered' event, in the same web engine (the phone's page, signed out).
async function phoneRegistration(sip) {
  const phone = await startPhone({ sipServer: sip });
  try {
    await phone.waitForScreen('login');
    await phone.fill('#login-domain', '127.0.0.1');
    await phone.fill('#login-ext', '1001');
    await phone.fill('#login-pass', ACCOUNTS[1001]);
    // The total, and the page's marks on the way (ms after the click).
    const took = phone.page.evaluate(
      () =>
        new Promise((resolve) => {
          let clicked;
          document.getElementById('login-connect').addEventListener('click', () => (clicked = performance.now()), { capture: true, once: true });
          // The dialpad is built when first shown: its badge is looked up as it changes.
          const status = () => document.getElementById('dp-status-text') || {};
          const at = (name) => {
            const mark = performance.getEntriesByName(name).find((entry) => entry.startTime >= clicked);
            return mark ? mark.startTime - clicked : NaN;
          };
          new MutationObserver((_, observer) => {
            if (status().textContent !== 'Registered') return;
            observer.disconnect();
            resolve({
              total: performance.now() - clicked,
              signIn: at('zx:sign-in'),
              connecting: at('zx:sip-connecting'),
              saved: at('zx:account-saved'),
              connected: at('zx:sip-connected'),
              registered: at('zx:sip-registered'),
            });
          }).observe(document.getElementById('app'), { childList: true, characterData: true, subtree: true });
        }),
    );
    await phone.click('#login-connect');
    return await took;
  } finally {
    await phone.stop();
  }
}

async function plainRegistration(sip) {
  const phone = await startPhone({ sipServer: sip });
  try {
    await phone.waitForScreen('login');
    await waitUntil(() => phone.sipLibraryLoaded(), { what: 'the SIP library', timeoutMs: 10000, intervalMs: 20 });
    return await phone.page.evaluate(
      (password) =>
        new Promise((resolve, reject) => {
          const start = performance.now();
          let connected = NaN;
          const ua = new JsSIP.UA({
            sockets: [new JsSIP.WebSocketInterface(window.ZX_WSS)],
            uri: 'sip:1003@127.0.0.1',
            password,
            register: true,
            session_timers: false,
          });
          const made = performance.now() - start;
          ua.on('connected', () => { connected = performance.now() - start; });
          ua.on('registered', () => {
            resolve({ total: performance.now() - start, made, connected });
            ua.stop();
          });
          ua.on('registrationFailed', (e) => reject(new Error(`plain JsSIP: ${e.cause}`)));
          ua.start();
        }),
      ACCOUNTS[1003],
    );
  } finally {
    await phone.stop();
  }
}

// The same, from this process, in Debian's Chromium (another engine).
async function chromiumRegistration(sip) {
  const peer = await createPeer({ sipServer: sip, user: '1003', password: ACCOUNTS[1003] });
  try {
    const start = Date.now();
    await peer.register();
    return Date.now() - start;
  } finally {
    await peer.close();
  }
}

// The first and the second save of the account through the bridge, `delay`
// ms after the login screen is shown (a person takes seconds to type): the
// first pays for whatever the credential store has not opened yet.
async function saveTimes(sip, delay) {
  const phone = await startPhone({ sipServer: sip });
  try {
    await phone.waitForScreen('login');
    await new Promise((r) => setTimeout(r, delay));
    return await phone.page.evaluate(async (password) => {
      const times = [];
      for (let i = 0; i < 2; i++) {
        const t = performance.now();
        await ZXHost.core.invoke('cmd_save_credentials', { domain: '127.0.0.1', ext: '1001', pass: password });
        times.push(performance.now() - t);
      }
      return times;
    }, ACCOUNTS[1001]);
  } finally {
    await phone.stop();
  }
}

// The callee refuses the call as busy; a touch on the phone's "Busy" brings
// the dialpad back at once.
async function refuse(phone, callee, callId) {
  await callee.reject(486, callId);
  await callee.waitFor('failed', 10000);
  await phone.waitForText('#call-status', 'Busy', 10000);
  await phone.click('#call-name');
  await phone.waitForScreen('dialpad');
}

// Call click on the phone to the callee's incoming event, `runs` times.
async function callSetup(sip, callee, stun) {
  const phone = await startPhone({ sipServer: sip });
  const times = [];
  try {
    if (stun) await phone.useStunServers(stun);
    await phone.signIn({ user: '1001', password: ACCOUNTS[1001] });
    await phone.waitRegistered();
    await phone.setDialpadNumber('1002');
    for (let i = 0; i < RUNS; i++) {
      const ringing = callee.waitFor('newRTCSession', (e) => e.direction === 'incoming', 20000);
      const start = Date.now();
      await phone.click('#dp-call');
      const event = await ringing;
      times.push(Date.now() - start);
      await refuse(phone, callee, event.callId);
    }
  } finally {
    await phone.stop();
  }
  return median(times);
}

// In the page: Call pressed to "Calling…" painted, and the callee's 180
// arriving on the WebSocket to "Ringing…" painted.  Painted is the first
// task after the next animation frame that follows the text change.
async function progressPaint(sip, callee) {
  const phone = await startPhone({ sipServer: sip });
  const calling = [];
  const ringing = [];
  try {
    // Every SIP message the page receives is timed before the library reads it.
    await phone.page.evaluate(() => {
      const Native = window.WebSocket;
      window.WebSocket = function (...args) {
        const ws = new Native(...args);
        ws.addEventListener('message', (e) => {
          if (typeof e.data === 'string' && e.data.startsWith('SIP/2.0 180')) window.__zxBench.got180 = performance.now();
        });
        return ws;
      };
      Object.assign(window.WebSocket, Native);
      window.WebSocket.prototype = Native.prototype;
      window.__zxBench = {};
    });
    await phone.signIn({ user: '1001', password: ACCOUNTS[1001] });
    await phone.waitRegistered();
    await phone.setDialpadNumber('1002');
    for (let i = 0; i < RUNS; i++) {
      await phone.page.evaluate(() => {
        const times = (window.__zxBench = {});
        // The call screen is built when first shown: its badge is looked up as it changes.
        const badge = () => document.getElementById('call-state-text') || {};
        const painted = (key) => requestAnimationFrame(() => setTimeout(() => { times[key] = performance.now(); }, 0));
        const observer = new MutationObserver(() => {
          const text = badge().textContent;
          if (text === 'Calling\u2026' && !times.callingShown) painted((times.callingShown = 'calling'));
          if (text === 'Ringing\u2026' && !times.ringingShown) {
            painted((times.ringingShown = 'ringing'));
            observer.disconnect();
          }
        });
        observer.observe(document.getElementById('app'), { childList: true, characterData: true, subtree: true });
        document.getElementById('dp-call').addEventListener('click', () => { times.click = performance.now(); }, { capture: true, once: true });
      });
      const invite = callee.waitFor('newRTCSession', (e) => e.direction === 'incoming', 20000);
      await phone.click('#dp-call');
      const event = await invite;
      await phone.page.waitForFunction(() => window.__zxBench.ringing, { timeout: 20000 });
      const t = await phone.page.evaluate(() => window.__zxBench);
      calling.push(t.calling - t.click);
      ringing.push(t.ringing - t.got180);
      await refuse(phone, callee, event.callId);
    }
  } finally {
    await phone.stop();
  }
  return { calling: median(calling), ringing: median(ringing) };
}

(async () => {
  const sip = await startSipServer({ port: SIP_PORT, accounts: ACCOUNTS });
  const callee = await createPeer({ sipServer: sip, user: '1002', password: ACCOUNTS[1002] });
  try {
    await callee.register();
    const phone = [];
    const plain = [];
    const chromium = [];
    for (let i = 0; i < LOGIN_RUNS; i++) {
      plain.push(await plainRegistration(sip));
      phone.push(await phoneRegistration(sip));
      chromium.push(await chromiumRegistration(sip));
    }
    const p = median(phone.map((r) => r.total));
    const b = median(plain.map((r) => r.total));
    console.log(
      `login click to "Registered" (median of ${LOGIN_RUNS}, in the page): phone ${p.toFixed(1)} ms, ` +
        `plain JsSIP in the same web engine ${b.toFixed(1)} ms, ratio ${(p / b).toFixed(2)} (target <= 1.10)`,
    );
    const step = (runs, name) => { const v = median(runs.map((r) => r[name])); return typeof v === "number" ? v.toFixed(1) : "-"; };
    console.log(
      `  where the phone's milliseconds go (median ms after the click): sign-in begun ${step(phone, 'signIn')}, agent made and started ${step(phone, 'connecting')}, account saved ${step(phone, 'saved')}, ` +
        `connection open ${step(phone, 'connected')}, the library's "registered" ${step(phone, 'registered')}, ` +
        `"Registered" shown ${p.toFixed(1)}; plain JsSIP: agent made ${step(plain, 'made')}, connection open ${step(plain, 'connected')}, "registered" ${b.toFixed(1)}`,
    );
    console.log(`plain JsSIP registering in Debian's Chromium, timed from the benchmark: ${median(chromium)} ms`);
    for (const delay of [0, 1000]) {
      const saves = [];
      for (let i = 0; i < RUNS; i++) saves.push(await saveTimes(sip, delay));
      console.log(`saving the account ${delay} ms after the login screen shows (median of ${RUNS}): first ${median(saves.map((t) => t[0])).toFixed(1)} ms, second ${median(saves.map((t) => t[1])).toFixed(1)} ms`);
    }
    // ZX_BENCH_LOGIN_ONLY=1 stops here, for quick sign-in comparisons.
    if (process.env.ZX_BENCH_LOGIN_ONLY) return;
    const noStun = await callSetup(sip, callee, []);
    console.log(`Call click to the peer's incoming event, no STUN: median ${noStun} ms (target <= 300 ms)`);
    const paint = await progressPaint(sip, callee);
    console.log(`Call pressed to "Calling\u2026" painted: median ${paint.calling.toFixed(1)} ms (target <= 50 ms)`);
    console.log(`the callee's 180 arriving to "Ringing\u2026" painted: median ${paint.ringing.toFixed(1)} ms (target <= 50 ms)`);
    const deadStun = await callSetup(sip, callee, null);  // the test deployment's STUN never answers
    console.log(`Call click to the peer's incoming event, a STUN server that never answers: median ${deadStun} ms (target <= 300 ms)`);
  } finally {
    await callee.close();
    await sip.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
