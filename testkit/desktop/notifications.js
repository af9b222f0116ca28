'use strict';
// A desktop notification service on the tests' private session bus
// (notification_service.py): what the phone asks it to show is recorded, and
// a test can choose a notification's action as a user would.
//
//   const service = await startNotificationService();
//   const shown = await service.waitForNotice((n) => n.summary === 'Incoming call');
//   await service.invoke(shown.id, 'accept');
//   service.stop();

const path = require('node:path');
const { startBusService } = require('./bus_service');
const { waitUntil } = require('../wait');

const SCRIPT = path.join(__dirname, 'notification_service.py');

/** Starts the service; `capabilities` are what it says it supports. */
async function startNotificationService({ capabilities = ['actions', 'body', 'body-markup'] } = {}) {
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
      running.send({ invoke: id, action });
    },
    stop: () => running.stop(),
  };
  const running = await startBusService({
    script: SCRIPT,
    args: capabilities,
    name: 'the notification service',
    onRecord(record) {
      if (record.notify) service.notices.push(record.notify);
      else if ('close' in record) service.closed.push(record.close);
    },
  });
  return service;
}

module.exports = { startNotificationService };
