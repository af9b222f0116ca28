// The screen router: exactly one screen visible at a time, and screens opened
// with what they need to show (the thread's peer, the number to dial), which
// the screen takes in its `enter`.  Screens switch only through here.
//
// A screen is built the first time it is shown or opened: the router asks
// the screen table ({ name: () => module }) for its module and calls the
// module's mount(container), which fills the container and answers
// { enter(params) } (or nothing).  A table entry may answer the module or a
// promise of it (a dynamic import()): a screen whose module is there is built
// at once, one still loading is built, and entered, when it arrives.
//
// Nothing here touches the document but through the containers handed in,
// so the rules run under node as well.

import { focusScreen } from './screen-keys.js';

/**
 * container(name): the element a screen fills (or null); focused(): the
 * element with the keyboard focus (or null); arrived(name, element): told
 * after a screen is shown, to give it the focus.
 */
export function createRouter({ container, focused = () => null, arrived = () => {} }) {
  let table = {};
  const built = new Map(); // name -> its screen ({ enter }), or a promise of it

  const names = () => Object.keys(table);
  const known = (name) => Object.hasOwn(table, name);

  function mount(name, module) {
    try {
      return (module && typeof module.mount === 'function' && module.mount(container(name))) || {};
    } catch (e) {
      console.error(`[router] building the ${name} screen failed:`, e);
      return {};
    }
  }

  // The screen `name`, built now if it was not yet.
  function screen(name) {
    if (!built.has(name)) {
      const loaded = table[name]();
      built.set(name, loaded && typeof loaded.then === 'function'
        ? loaded.then((module) => {
          const made = mount(name, module);
          built.set(name, made);
          return made;
        })
        : mount(name, loaded));
    }
    return built.get(name);
  }

  /** The visible screen: the first of the table whose container is not hidden. */
  function visibleScreen() {
    return names().find((name) => {
      const el = container(name);
      return el && !el.classList.contains('hidden');
    });
  }

  /** Shows the named screen (built first if need be) and hides every other; a name outside the table is ignored. */
  function show(name) {
    if (!known(name)) return;
    screen(name);
    for (const other of names()) {
      const el = container(other);
      if (el) el.classList.toggle('hidden', other !== name);
    }
    // Focus left in a hidden screen would take keys meant for this one (Enter
    // on the hidden Connect button would sign in again).
    const focus = focused();
    const shown = container(name);
    if (focus && shown && !shown.contains(focus)) focus.blur();
    if (shown) arrived(name, shown);
  }

  /**
   * Opens a screen with `params` for its `enter`.  With { show: false } the
   * screen takes them without coming to the front (a number put on the dialpad
   * while a call has the screen).
   */
  function open(name, params = {}, { show: toFront = true } = {}) {
    if (!known(name)) return;
    if (toFront) show(name);
    const made = screen(name);
    const enter = (s) => s.enter && s.enter(params);
    if (typeof made.then === 'function') made.then(enter);
    else enter(made);
  }

  return {
    /**
     * Takes the screen table, in the order visibleScreen() reads it, and
     * builds the screen the page shows already (the start page's first).
     */
    use(screens) {
      table = { ...screens };
      const visible = visibleScreen();
      if (visible) screen(visible);
    },
    visibleScreen,
    show,
    open,
    /** Whether the screen `name` has been built (or is being built). */
    built: (name) => built.has(name),
  };
}

// The page's one router, over the start page's screen containers; a screen
// shown takes the focus once what made it change has been rendered.
const router = createRouter({
  container: (name) => document.getElementById('screen-' + name),
  focused: () => (document.activeElement === document.body ? null : document.activeElement),
  arrived: (name, element) => queueMicrotask(() => focusScreen(name, element)),
});

export const { use: useScreens, visibleScreen, show, open } = router;
