'use strict';
// NetworkManager on a private system bus (network_manager_service.py), as
// the phone's network information reads it; a test moves the machine on and
// off line and between transports.
//
//   const nm = await startNetworkManager(bus, { state: 'offline' });
//   nm.set({ state: 'online', transport: 'wifi' });

const path = require('node:path');
const { startBusService } = require('./bus_service');

const SCRIPT = path.join(__dirname, 'network_manager_service.py');

// What NetworkManager says in each state: NMState and NMConnectivityState.
const STATES = {
  online: { State: 70, Connectivity: 4 }, // connected, full connectivity
  site: { State: 60, Connectivity: 3 }, // connected, limited connectivity
  connecting: { State: 40, Connectivity: 0 },
  offline: { State: 20, Connectivity: 1 },
};

/** `transport`: ethernet, wifi, bluetooth, cellular or none. */
async function startNetworkManager(bus, { state = 'online', transport = 'ethernet' } = {}) {
  const { State, Connectivity } = STATES[state];
  const running = await startBusService({
    script: SCRIPT,
    args: [String(State), String(Connectivity), transport],
    env: bus.env,
    name: 'NetworkManager',
    onRecord() {},
  });
  return {
    /** Announces the new state and/or transport in one PropertiesChanged. */
    set({ state: next, transport: medium }) {
      running.send({ ...(next ? STATES[next] : {}), ...(medium ? { transport: medium } : {}) });
    },
    stop: () => running.stop(),
  };
}

module.exports = { startNetworkManager };
