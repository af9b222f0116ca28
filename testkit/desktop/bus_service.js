'use strict';
// A recording desktop service on the tests' private session bus (or system
// bus): a python script that reports what it sees as JSON lines on its
// standard output and takes a test's commands as JSON lines on its standard
// input.

const { spawn } = require('node:child_process');
const readline = require('node:readline');

/**
 * Starts `script` with `args` (and `env` added to this process's environment:
 * a private system bus's address); `onRecord(record)` takes every line it
 * reports.  Resolves, once the script reports { ready }, with send(command)
 * and stop(); `name` says what it is in a failure.
 */
function startBusService({ script, args = [], env = {}, name, onRecord }) {
  return new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/python3', [script, ...args], { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`${name} ended (${code}) before it was ready:\n${stderr}`)));
    const service = {
      send: (command) => child.stdin.write(JSON.stringify(command) + '\n'),
      stop() {
        child.removeAllListeners('exit');
        return new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.once('exit', done);
          child.stdin.end();
        });
      },
    };
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const record = JSON.parse(line);
      if (record.ready) resolve(service);
      else onRecord(record);
    });
  });
}

module.exports = { startBusService };
