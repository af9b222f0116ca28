'use strict';
// The echo extension of the local SIP service: a SIP peer (JsSIP in headless
// Chromium, testkit/sip/peer.js) that registers as one extension, answers
// every call and sends the caller's own audio back.  Runs until SIGTERM.
//
//   node sip/echo.js WSS_URL CA_FILE USER PASSWORD
// Logs one line per event on standard output, and "registered as USER" once
// it has first registered.

const { createPeer } = require('../testkit/sip/peer.js');

async function main() {
  const [wssUrl, caFile, user, password] = process.argv.slice(2);
  if (!password) {
    console.error('usage: node sip/echo.js WSS_URL CA_FILE USER PASSWORD');
    process.exit(2);
  }
  const sipServer = { wssUrl, domain: new URL(wssUrl.replace(/^wss:/, 'https:')).hostname, caFile };
  // On SIGTERM the peer module ends its browser and removes its folder.
  const peer = await createPeer({ sipServer, user, password, autoAnswer: true, echo: true });

  // Log what happens (peer.events grows as events arrive).
  let logged = 0;
  setInterval(() => {
    for (; logged < peer.events.length; logged++) {
      const { at, ...event } = peer.events[logged];
      console.log(new Date(at).toISOString(), JSON.stringify(event));
    }
  }, 250);
  // JsSIP keeps reconnecting and re-registering by itself once registered;
  // until then retry, the service may still be starting.
  for (;;) {
    try {
      await peer.register();
      console.log(`registered as ${user}`); // scripts/local-sip.sh waits for this line
      break;
    } catch (e) {
      console.error(new Date().toISOString(), String(e.message || e));
      await new Promise((r) => setTimeout(r, 2000));
    }
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
