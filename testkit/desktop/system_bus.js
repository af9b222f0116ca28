'use strict';
// A system bus of its own for the phone under test, with what a test puts on
// it (logind, NetworkManager): a bus daemon whose address the phone and the
// services are given as DBUS_SYSTEM_BUS_ADDRESS, so that nothing reaches the
// machine's own system bus.
//
//   const bus = await startSystemBus();
//   const logind = await startLogind(bus);
//   startPhone({ env: bus.env });
//   bus.stop();

const { startSessionBus } = require('./session_bus');

async function startSystemBus() {
  const daemon = await startSessionBus();
  return { address: daemon.address, env: { DBUS_SYSTEM_BUS_ADDRESS: daemon.address }, stop: daemon.stop };
}

module.exports = { startSystemBus };
