// The call shortcuts: one table of keys, each with the call list's action it
// does and the buttons that do the same.  The page handles them wherever the
// focus is (in a text field too), but only exactly Ctrl+Shift and the key:
// every other key goes on to its control.  A shortcut acts only when the
// call list says its action can be done now; otherwise it does nothing.
//
// Nothing here touches the document when the module is imported: the call
// list is handed in, so the rules run under node as well.

/** key: the letter; action: the call list's; name: what the user reads; buttons: their ids. */
export const SHORTCUTS = Object.freeze([
  { key: 'S', action: 'accept', name: 'Answer', buttons: ['incoming-accept'] },
  { key: 'D', action: 'decline', name: 'Decline', buttons: ['incoming-decline'] },
  { key: 'H', action: 'hangup', name: 'Hang up or cancel', buttons: ['call-hangup', 'call-cancel'] },
  { key: 'M', action: 'toggleMute', name: 'Mute or unmute', buttons: ['call-mute'] },
  { key: 'O', action: 'toggleVideo', name: 'Video on or off', buttons: ['call-video'] },
  { key: 'P', action: 'toggleHold', name: 'Hold or resume', buttons: ['call-hold'] },
].map(Object.freeze));

/** What the user reads ("Ctrl+Shift+S") and what aria-keyshortcuts takes ("Control+Shift+S"). */
export const keysText = (shortcut) => `Ctrl+Shift+${shortcut.key}`;
export const ariaKeys = (shortcut) => `Control+Shift+${shortcut.key}`;

/** The shortcut of a key event: Ctrl and Shift held, neither Alt nor Meta; null for any other. */
export function shortcutOf(event) {
  if (!event.ctrlKey || !event.shiftKey || event.altKey || event.metaKey) return null;
  const key = String(event.key || '').toUpperCase();
  return SHORTCUTS.find((s) => s.key === key) || null;
}

/** The shortcut whose button has this id, or null. */
export const shortcutOfButton = (id) => SHORTCUTS.find((s) => s.buttons.includes(id)) || null;

/**
 * A button's tooltip with its shortcut ("Answer (Ctrl+Shift+S)") and its
 * aria-keyshortcuts; `label` is what the button does now ("Mute", "Unmute").
 */
export function labelButton(button, label) {
  const shortcut = shortcutOfButton(button.id);
  if (!shortcut) {
    button.title = label;
    return;
  }
  button.title = `${label} (${keysText(shortcut)})`;
  button.setAttribute('aria-keyshortcuts', ariaKeys(shortcut));
}

/**
 * The key handler over `calls` (the call list: its actions and `can`).
 * Answers whether the event was a shortcut; a shortcut's key does nothing
 * else, whether or not its action could be done.  A refused action is
 * logged: the call list shows what the user must know.
 */
export function createShortcuts({ calls, warn = (...args) => console.warn(...args) }) {
  return function onKey(event) {
    const shortcut = shortcutOf(event);
    if (!shortcut) return false;
    event.preventDefault();
    if (event.repeat || !calls.can[shortcut.action]()) return true;
    const refused = (e) => warn(`[shortcuts] ${shortcut.name} refused:`, e);
    try {
      Promise.resolve(calls[shortcut.action]()).catch(refused);
    } catch (e) {
      refused(e);
    }
    return true;
  };
}
