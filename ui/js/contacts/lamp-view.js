// The busy lamps as drawn beside a favourite's number (the contacts screen,
// the dialpad's suggestions, the contact form): each lamp node shows its
// number's state, in the words of js/contacts/busy-lamps.js, and is drawn
// again when the lamps change.

import { LAMP_TEXTS } from './busy-lamps.js';

// What each lamp node shows, asked again by redrawLamps.
const sources = new WeakMap();

function drawLamp(node, state) {
  node.className = state ? `zx-lamp zx-lamp-${state}` : 'zx-lamp hidden';
  node.dataset.lamp = state || '';
  node.title = state ? LAMP_TEXTS[state] : '';
  if (state) node.setAttribute('aria-label', LAMP_TEXTS[state]);
  else node.removeAttribute('aria-label');
}

/** A lamp showing stateOf() (a state, or null for none), drawn again by redrawLamps. */
export function lampNode(stateOf) {
  const node = document.createElement('span');
  node.setAttribute('role', 'img');
  sources.set(node, stateOf);
  drawLamp(node, stateOf());
  return node;
}

/** Draws every lamp under `root` again. */
export function redrawLamps(root) {
  for (const node of root.querySelectorAll('.zx-lamp')) {
    const stateOf = sources.get(node);
    if (stateOf) drawLamp(node, stateOf());
  }
}
