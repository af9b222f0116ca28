// How long the phone takes to end, each way a user or the desktop ends it,
// while a portal handoff and an update check wait on a server that never
// answers: from the quit (the signal sent, the X event delivered) to the
// process's end.  Prints figures; never fails on them.
'use strict';

const { startApp } = require('../testkit/app/app');
const { VirtualDisplay, QUIT_WAYS } = require('../testkit/desktop/display');
const { startSilentServer, stallTwoRequests } = require('../testkit/silent_server');

const RUNS = Number(process.env.ZX_BENCH_RUNS || 5);

async function timeOneQuit(way, display) {
  const portal = await startSilentServer();
  const app = await startApp({ env: way.onDisplay ? display.env : {} });
  try {
    await stallTwoRequests(app, portal);
    app.browser.disconnect();
    const ended = app.exited.then((status) => ({ status, at: performance.now() }));
    await way.quit(app, display);
    const start = performance.now();
    const { status, at } = await ended;
    return { ms: Math.max(0, at - start), status };
  } finally {
    await app.stop('SIGKILL');
    portal.close();
  }
}

(async () => {
  const display = await VirtualDisplay.start();
  try {
    console.log(`quit while two requests wait on a silent server (${RUNS} runs each; ms)`);
    for (const way of QUIT_WAYS) {
      const times = [];
      const statuses = new Set();
      for (let i = 0; i < RUNS; i++) {
        const { ms, status } = await timeOneQuit(way, display);
        times.push(ms);
        statuses.add(JSON.stringify(status));
      }
      times.sort((a, b) => a - b);
      const median = times[Math.floor(times.length / 2)];
      console.log(
        `  ${way.name.padEnd(28)} median ${median.toFixed(0).padStart(4)}  max ${times.at(-1).toFixed(0).padStart(4)}  exit ${[...statuses].join(' ')}`,
      );
    }
  } finally {
    await display.stop();
  }
})();
