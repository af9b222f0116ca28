// A flood of text messages from new peers: the phone (signed in as 1001) gets
// one MESSAGE from each of ZX_FLOOD_PEERS accounts (default 5000), at
// ZX_FLOOD_RATE per second (default 100), through the loopback Kamailio.
// Each sender is a scripted SIP client (testkit/sip/message_flood.js).
// Prints the senders' outcomes, the conversations stored, and the bridge's round trip during the
// flood (how responsive the page stays).  Figures only; never fails on them.
'use strict';

const { startSipServer } = require('../testkit/sip/sip_server');
const { floodMessages } = require('../testkit/sip/message_flood');
const { startPhone, SIP_PORT } = require('../testkit/app/phone');

const PEERS = Number(process.env.ZX_FLOOD_PEERS || 5000);
const RATE = Number(process.env.ZX_FLOOD_RATE || 100);
const PHONE = '1001';
// The screen shown meanwhile: "dialpad", or "chats" to watch the list grow.
const SCREEN = process.env.ZX_FLOOD_SCREEN || 'dialpad';

const senderName = (i) => `f${String(i).padStart(5, '0')}`;

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : NaN;
}

// Samples the bridge's round trip inside the page until told to stop.
async function startRoundTrips(page) {
  await page.evaluate(() => {
    window.zxFloodProbe = { samples: [], running: true };
    (async () => {
      const probe = window.zxFloodProbe;
      while (probe.running) {
        const start = performance.now();
        await ZXHost.core.invoke('cmd_sync_system_contacts');
        probe.samples.push(performance.now() - start);
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
  });
  return async () => page.evaluate(() => {
    window.zxFloodProbe.running = false;
    return window.zxFloodProbe.samples;
  });
}

(async () => {
  const accounts = { [PHONE]: 'flood-1001' };
  for (let i = 1; i <= PEERS; i++) accounts[senderName(i)] = `pw-${i}`;
  const server = await startSipServer({ port: SIP_PORT, accounts });
  const phone = await startPhone({ sipServer: server });
  try {
    await phone.signIn({ domain: server.domain, user: PHONE, password: accounts[PHONE] });
    await phone.waitRegistered();
    if (SCREEN === 'chats') {
      await phone.click('#nav-chats');
      await phone.waitForScreen('chats');
    }
    const stopRoundTrips = await startRoundTrips(phone.page);
    const senders = Array.from({ length: PEERS }, (_, i) => {
      const user = senderName(i + 1);
      return { user, password: accounts[user], text: `hello from ${user} <b>${i + 1}</b>` };
    });
    const started = Date.now();
    const results = await floodMessages({ server, to: PHONE, senders, rate: RATE });
    const seconds = (Date.now() - started) / 1000;
    const samples = await stopRoundTrips();

    // What the host keeps once the writes on their way are done.
    await new Promise((r) => setTimeout(r, 1000));
    const text = await phone.storedChats();
    const stored = { chars: text.length, peers: Object.keys(JSON.parse(text || '{}')) };
    const storedPeers = new Set(stored.peers);
    const accepted = results.filter((r) => r.status === 200);
    const lost = accepted.filter((r) => !storedPeers.has(r.user)).length;
    const timedOut = results.filter((r) => r.status === 0 || r.status === 408).length;
    const refused = results.length - accepted.length - timedOut;

    console.log(`chat flood, ${SCREEN} shown: ${PEERS} new peers at ${RATE}/s (${(PEERS / seconds).toFixed(0)}/s achieved, ${seconds.toFixed(1)} s)`);
    console.log(`  senders: ${accepted.length} answered 200, ${timedOut} timed out, ${refused} refused (goal: none timed out)`);
    console.log(`  stored: ${stored.peers.length} conversations (${stored.chars} characters as read back); accepted but not stored: ${lost}`);
    console.log(`  bridge round trip during the flood: median ${percentile(samples, 0.5).toFixed(1)} ms, `
      + `p99 ${percentile(samples, 0.99).toFixed(1)} ms, max ${Math.max(...samples).toFixed(1)} ms `
      + `over ${samples.length} samples (goal: median <= 50 ms)`);
  } finally {
    await phone.stop();
    await server.stop();
  }
})().catch((e) => {
  console.error('chat flood benchmark failed:', e);
  process.exitCode = 1;
});
