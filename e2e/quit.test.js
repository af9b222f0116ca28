// Quitting while the network keeps the host busy: every way a user or the
// desktop ends the phone ends it at once and with success, even while a
// portal handoff and an update check wait on a server that never answers.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startApp } = require('../testkit/app/app');
const { VirtualDisplay, QUIT_WAYS } = require('../testkit/desktop/display');
const { startSilentServer, stallTwoRequests } = require('../testkit/silent_server');
const { waitUntil } = require('../testkit/wait');

// Well below the handoff's 10 s and the update check's 30 s time limits.
const QUIT_DEADLINE_MS = 3000;

describe('quitting while requests wait on a silent server', () => {
  let display;
  before(async () => {
    display = await VirtualDisplay.start();
  });
  after(() => display && display.stop());

  for (const way of QUIT_WAYS) {
    test(way.name, async () => {
      const portal = await startSilentServer();
      const app = await startApp({ env: way.onDisplay ? display.env : {} });
      try {
        await stallTwoRequests(app, portal);
        app.browser.disconnect();
        await way.quit(app, display);
        assert.deepEqual(await app.ended(QUIT_DEADLINE_MS), { code: 0, signal: null });
        await waitUntil(() => portal.open() === 0, { what: 'both connections closed' });
        assert.doesNotMatch(app.stderr, /still running at quit/);
      } finally {
        await app.stop('SIGKILL');
        portal.close();
      }
    });
  }
});
