// Where the keyboard's focus goes: into a dialog while it is open (Tab goes
// round inside it, Escape closes it) and back to what opened it; to a
// screen's first sensible control or heading when the screen is shown; and
// Escape goes back from a screen that has a way back.  Rows that are no
// buttons take Enter and Space as a click.

// The dialogs open now, the last opened on top: { node, onEscape, opener }.
const dialogs = [];

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

// The controls in `node` that Tab reaches, in order.
function tabbable(node) {
  return [...node.querySelectorAll(FOCUSABLE)].filter((el) => !el.disabled && !el.hidden
    && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden');
}

const visible = (el) => !!el && el.isConnected && el.getClientRects().length > 0;

// The dialog on top of those shown (one inside a screen hides with it).
const shownDialog = () => [...dialogs].reverse().find((entry) => visible(entry.node)) || null;

function onDialogKey(e) {
  const top = shownDialog();
  if (!top) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopImmediatePropagation();
    top.onEscape();
    return;
  }
  if (e.key !== 'Tab') return;
  const controls = tabbable(top.node);
  if (!controls.length) return;
  const first = controls[0];
  const last = controls[controls.length - 1];
  const inside = top.node.contains(document.activeElement);
  if (!inside || (e.shiftKey && document.activeElement === first) || (!e.shiftKey && document.activeElement === last)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }
}

/**
 * Holds the focus in `node` (a dialog now shown) until the answer is called;
 * Escape calls onEscape.  The answer gives the focus back to the control
 * that had it when the dialog opened, while that is still shown.
 */
export function holdFocus(node, { onEscape }) {
  const entry = { node, onEscape, opener: document.activeElement };
  if (!dialogs.length) document.addEventListener('keydown', onDialogKey, true);
  dialogs.push(entry);
  return function release() {
    const at = dialogs.indexOf(entry);
    if (at < 0) return;
    dialogs.splice(at, 1);
    if (!dialogs.length) document.removeEventListener('keydown', onDialogKey, true);
    if (visible(entry.opener) && (!document.activeElement || document.activeElement === document.body
      || !document.activeElement.isConnected || node.contains(document.activeElement))) {
      entry.opener.focus();
    }
  };
}

/** Whether a dialog is shown, holding the focus. */
export const dialogOpen = () => shownDialog() !== null;

/**
 * Focuses the first shown element of `selectors` (in their order) inside
 * `root`; a heading, no control of its own, takes the focus for the moment
 * (tabindex -1).  Answers whether one took it.
 */
export function focusFirst(root, selectors) {
  for (const selector of selectors) {
    const target = [...root.querySelectorAll(selector)].find(visible);
    if (!target) continue;
    if (!target.matches(FOCUSABLE) && !target.hasAttribute('tabindex')) target.tabIndex = -1;
    target.focus();
    return true;
  }
  return false;
}

/** Enter and Space on an element of `selector` in `root` (a row that is no button) click it. */
export function clickOnKeys(root, selector) {
  root.addEventListener('keydown', (e) => {
    if ((e.key !== 'Enter' && e.key !== ' ') || !(e.target instanceof Element) || !e.target.matches(selector)) return;
    e.preventDefault();
    e.target.click();
  });
}
