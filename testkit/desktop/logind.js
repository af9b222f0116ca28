'use strict';
// logind's sleep on a private system bus (logind_service.py): the phone's
// sleep locks are recorded, with when it lets them go, and a test sends the
// machine to sleep and wakes it.  Asleep, the processes given are stopped, as
// a suspended machine stops them.
//
//   const logind = await startLogind(bus);
//   const lock = await logind.waitForLock(pid);
//   const slept = await logind.sleep({ freeze: processTree(pid) });
//   await logind.wake();

const path = require('node:path');
const { startBusService } = require('./bus_service');
const { waitUntil } = require('../wait');

const SCRIPT = path.join(__dirname, 'logind_service.py');

async function startLogind(bus) {
  const logind = {
    locks: [], // every Inhibit, in order: { id, what, who, why, mode, pid, released, releasedMs }
    slept: [], // each sleep: { waited_ms, held }
    woke: 0,
    /** The newest lock of process `pid` that is still held, waited for. */
    waitForLock(pid) {
      return waitUntil(() => logind.locks.filter((l) => l.pid === pid && !l.released).pop(), { what: `a sleep lock of process ${pid}` });
    },
    /**
     * PrepareForSleep(true); resolves once the machine is asleep (every delay
     * lock let go, or `maxDelayMs` passed) with { waited_ms, held }.
     */
    async sleep({ freeze = [], maxDelayMs = 5000 } = {}) {
      const count = logind.slept.length;
      running.send({ sleep: { freeze, max_delay_ms: maxDelayMs } });
      return waitUntil(() => logind.slept[count], { what: 'the machine asleep', timeoutMs: maxDelayMs + 10000 });
    },
    /** The stopped processes go on, then PrepareForSleep(false). */
    async wake() {
      const count = logind.woke;
      running.send({ wake: true });
      await waitUntil(() => logind.woke > count, { what: 'the machine awake' });
    },
    stop: () => running.stop(),
  };
  const running = await startBusService({
    script: SCRIPT,
    env: bus.env,
    name: 'logind',
    onRecord(record) {
      if (record.inhibit) logind.locks.push({ ...record.inhibit, released: false, releasedMs: null });
      else if ('released' in record) Object.assign(logind.locks.find((l) => l.id === record.released), { released: true, releasedMs: record.ms });
      else if (record.slept) logind.slept.push(record.slept);
      else if (record.woke) logind.woke += 1;
    },
  });
  return logind;
}

module.exports = { startLogind };
