'use strict';
// A D-Bus session bus of its own, with nothing on it: no Secret Service, no
// notification service.  For a phone on a desktop that has neither.
//
//   const bus = await startSessionBus();
//   startPhone({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
//   bus.stop();

const { spawn } = require('node:child_process');
const readline = require('node:readline');

function startSessionBus() {
  return new Promise((resolve, reject) => {
    const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    daemon.stderr.on('data', (d) => (stderr += d));
    daemon.on('error', reject);
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon ended (${code}) before it was ready:\n${stderr}`)));
    readline.createInterface({ input: daemon.stdout }).once('line', (address) => {
      daemon.removeAllListeners('exit');
      resolve({ address: address.trim(), stop: () => daemon.kill('SIGTERM') });
    });
  });
}

module.exports = { startSessionBus };
