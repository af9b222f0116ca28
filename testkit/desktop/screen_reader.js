'use strict';
// A desktop with a screen reader's plumbing, for the phone to be heard on: a
// private session bus, its accessibility bus (at-spi-bus-launcher, which
// starts its own bus and at-spi2-registryd) and a probe on it
// (atspi_probe.py) that records the notifications applications show and
// finds objects in an application's tree, as a screen reader reads them.
//
//   const reader = await startScreenReaderDesktop();
//   startPhone({ env: reader.env });      // with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
//   await reader.waitForNotification((n) => n.name === 'Connected');
//   await reader.stop();

const path = require('node:path');
const { spawn } = require('node:child_process');
const { startSessionBus } = require('./session_bus');
const { startBusService } = require('./bus_service');
const { waitUntil } = require('../wait');

const PROBE = path.join(__dirname, 'atspi_probe.py');
const BUS_LAUNCHER = '/usr/libexec/at-spi-bus-launcher';

async function startScreenReaderDesktop() {
  const bus = await startSessionBus();
  const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
  const launcher = spawn(BUS_LAUNCHER, ['--launch-immediately'], { env: { ...process.env, ...env }, stdio: 'ignore' });
  const answers = []; // resolvers of the probe's answers, in the order asked
  const reader = {
    env,
    notifications: [], // { name, pid }, in the order shown
    /** The first notification matching `predicate`, waited for. */
    waitForNotification(predicate, what = 'a notification', timeoutMs = 15000) {
      return waitUntil(() => reader.notifications.find(predicate), { what, timeoutMs });
    },
    /** Objects of `role` (and `name`, unless left out) in the tree of process `pid`. */
    find({ pid, role, name }) {
      return new Promise((resolve) => {
        answers.push(resolve);
        probe.send({ find: { pid, role, name } });
      });
    },
    async stop() {
      if (probe) await probe.stop();
      launcher.kill('SIGTERM');
      bus.stop();
    },
  };
  let probe = null;
  try {
    probe = await startBusService({
      script: PROBE,
      env,
      name: 'the AT-SPI probe',
      onRecord(record) {
        if (record.notification) reader.notifications.push(record.notification);
        else if (record.found) answers.shift()(record.found);
      },
    });
  } catch (e) {
    await reader.stop();
    throw e;
  }
  return reader;
}

module.exports = { startScreenReaderDesktop };
