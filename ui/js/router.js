// The screen router: exactly one screen visible at a time, and screens opened
// with what they need to show (the thread's peer, the number to dial), which
// the screen module takes in its `enter`.  Screens switch only through here.

export const SCREENS = ['login', 'dialpad', 'call', 'incoming', 'history', 'contacts', 'settings', 'chats', 'chat-thread'];

const entries = new Map(); // name -> enter(params)

function container(name) {
  return document.getElementById('screen-' + name);
}

/** The visible screen: the first of the list whose container is not hidden. */
export function visibleScreen() {
  return SCREENS.find((name) => {
    const el = container(name);
    return el && !el.classList.contains('hidden');
  });
}

/** Shows the named screen and hides every other; a name outside the list is ignored. */
export function show(name) {
  if (!SCREENS.includes(name)) return;
  for (const screen of SCREENS) {
    const el = container(screen);
    if (el) el.classList.toggle('hidden', screen !== name);
  }
  // Focus left in a hidden screen would take keys meant for this one (Enter
  // on the hidden Connect button would sign in again).
  const focused = document.activeElement;
  const shown = container(name);
  if (focused && focused !== document.body && shown && !shown.contains(focused)) focused.blur();
}

/**
 * Opens a screen with `params` for its `enter`.  With { show: false } the
 * screen takes them without coming to the front (a number put on the dialpad
 * while a call has the screen).
 */
export function open(name, params = {}, { show: toFront = true } = {}) {
  if (!SCREENS.includes(name)) return;
  if (toFront) show(name);
  const enter = entries.get(name);
  if (enter) enter(params);
}

/** A screen module says what it does when opened. */
export function defineScreen(name, { enter }) {
  entries.set(name, enter);
}
