'use strict';
// A desktop notification service on the tests' private session bus
// (notification_service.py): what the phone asks it to show is recorded, and
// a test can choose a notification's action as a user would.
//
//   const service = await startNotificationService();
//   const shown = await service.waitForNotice((n) => n.summary === 'Incoming call');
//   await service.invoke(shown.id, 'accept');
//   service.stop();

const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');
const { waitUntil } = require('./wait');

const SCRIPT = path.join(__dirname, 'notification_service.py');

/** Starts the service; `capabilities` are what it says it supports. */
function startNotificationService({ capabilities = ['actions', 'body', 'body-markup'] } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/python3', [SCRIPT, ...capabilities], { stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`the notification service ended (${code}) before it was ready:\n${stderr}`)));
    const service = {
      notices: [], // every Notify, in order: { id, summary, body, actions, hints, hint_types, expire_timeout, ... }
      closed: [], // ids the phone closed
      /** The first notice matching `predicate`, waited for. */
      waitForNotice(predicate, what = 'a notification') {
        return waitUntil(() => service.notices.find(predicate), { what });
      },
      /** Waits until the phone has closed notice `id`. */
      waitForClosed(id) {
        return waitUntil(() => service.closed.includes(id), { what: `notification ${id} closed` });
      },
      /** The user chooses `action` ("default" for the notification itself). */
      invoke(id, action) {
        child.stdin.write(JSON.stringify({ invoke: id, action }) + '\n');
      },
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
      else if (record.notify) service.notices.push(record.notify);
      else if ('close' in record) service.closed.push(record.close);
    });
  });
}

module.exports = { startNotificationService };
