// The page's side of the system's network, sleep and wake, as the host
// hands them over: the phone connects again at once when the network comes
// back or changes its transport and when the machine wakes, instead of
// waiting for the library's own back-off; before the machine sleeps it signs
// out, then tells the host it may let the machine sleep.

// Runs `work`; a failure is logged, never thrown.
const attempt = (what, work) =>
  Promise.resolve()
    .then(work)
    .catch((e) => console.warn(`[connectivity] ${what}:`, e));

/**
 * zx: the facade ZX (listen, reconnectNow(cause), prepareForSleep(),
 * power.sleepReady()).
 */
export function watchConnectivity(zx) {
  // What the host said last; unknown until it first says something.
  let reachable = null;
  let transport = null;

  zx.listen('host://network', (delivery) => {
    const change = delivery && delivery.payload;
    if (!change) return;
    const cameBack = change.reachable === true && reachable !== true;
    const moved = change.cause === 'transport' && change.transport !== transport && change.reachable !== false;
    reachable = change.reachable;
    transport = change.transport;
    if (cameBack || moved) attempt('reconnect', () => zx.reconnectNow(cameBack ? 'network' : 'transport'));
  });

  // Ready also when the sign-out failed: the host lets the machine sleep
  // after its wait anyway.
  zx.listen('host://sleep', () =>
    attempt('sign-out before sleep', () => zx.prepareForSleep()).then(() =>
      attempt('sleep ready', () => zx.power.sleepReady()),
    ),
  );

  zx.listen('host://wake', () => {
    attempt('reconnect', () => zx.reconnectNow('wake'));
  });
}
