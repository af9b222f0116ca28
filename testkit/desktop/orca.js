'use strict';
// Orca, the desktop's screen reader, on a test's display and accessibility
// bus (testkit/desktop/screen_reader.js), with what it says read from its
// debug log ("SPEECH OUTPUT: '…'" lines), so a test hears what a user
// would.  Its voice is off (a test machine has no speech service): Orca
// still says everything to the log, only nothing is played (orca_logged.py).
//
//   const orca = await startOrca({ display: display.name, env: reader.env });
//   await orca.waitForSpeech((line) => line.includes('Connected'));
//   await orca.stop();

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { waitUntil } = require('../wait');

const RUNNER = path.join(__dirname, 'orca_logged.py');
const SPOKEN = /SPEECH OUTPUT: '(.*)'/;
// Orca listens for the desktop's events once it has logged this.
const STARTED = 'ORCA: Startup complete';
// How long Orca gets to end before it is killed.
const STOP_MS = 2000;

async function startOrca({ display, env }) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zx-orca-'));
  const log = path.join(home, 'debug.out');
  const child = spawn('/usr/bin/python3', [RUNNER, log], {
    env: {
      ...process.env, ...env, DISPLAY: display, HOME: home,
      XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'),
    },
    stdio: 'ignore',
  });
  const orca = {
    /** Orca's log so far, one line each. */
    lines() {
      try {
        return fs.readFileSync(log, 'utf8').split('\n');
      } catch {
        return [];
      }
    },
    /** Everything Orca has said so far, one utterance a line. */
    spoken() {
      return orca.lines().map((line) => SPOKEN.exec(line)).filter(Boolean).map((m) => m[1]);
    },
    /** The first utterance matching `predicate`, waited for. */
    waitForSpeech(predicate, what = 'speech', timeoutMs = 15000) {
      return waitUntil(() => orca.spoken().find(predicate), { what, timeoutMs });
    },
    stop() {
      return new Promise((done) => {
        const gone = () => {
          fs.rmSync(home, { recursive: true, force: true });
          done();
        };
        if (child.exitCode !== null || child.signalCode !== null) return gone();
        const kill = setTimeout(() => child.kill('SIGKILL'), STOP_MS);
        child.once('exit', () => {
          clearTimeout(kill);
          gone();
        });
        child.kill('SIGTERM');
      });
    },
  };
  try {
    const started = () => orca.lines().some((line) => line.includes(STARTED));
    await waitUntil(started, { what: 'Orca started', timeoutMs: 30000 });
  } catch (e) {
    await orca.stop();
    throw e;
  }
  return orca;
}

module.exports = { startOrca };
