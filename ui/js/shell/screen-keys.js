// Each screen's keyboard: where the focus goes when it is shown (the first of
// its selectors that is shown: a control, else the heading) and the button
// that Escape presses to go back from it.

import { focusFirst, dialogOpen } from './focus.js';

const SCREEN_KEYS = {
  login: { focus: ['#login-domain'] },
  dialpad: { focus: ['#dp-number'] },
  // Not Cancel or Hang up: an Enter pressed once more after Call must not end the call.
  call: { focus: ['.screen-title'] },
  incoming: { focus: ['#incoming-accept', '#incoming-decline'] },
  history: { focus: ['.screen-title'], back: '#history-back' },
  contacts: { focus: ['#contacts-search'], back: '#contacts-back' },
  settings: { focus: ['.screen-title'], back: '#settings-back' },
  chats: { focus: ['.screen-title'], back: '#chats-back' },
  'chat-thread': { focus: ['#thread-input'], back: '#thread-back' },
};

/**
 * Gives the screen `name` (its container `element`, shown now) the focus,
 * unless a dialog over it holds the focus (it gives it back when it closes).
 */
export function focusScreen(name, element) {
  const keys = SCREEN_KEYS[name];
  if (!keys || element.classList.contains('hidden') || dialogOpen()) return;
  focusFirst(element, keys.focus);
}

/**
 * Escape on a screen with a way back takes it, unless something else
 * answered the key (a dialog, a panel, a search field that empties).
 * visibleScreen(): the screen shown; container(name): its element.
 */
export function watchEscape({ visibleScreen, container }) {
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || dialogOpen()) return;
    if (e.target instanceof HTMLInputElement && e.target.type === 'search' && e.target.value) return;
    const name = visibleScreen();
    const back = name && SCREEN_KEYS[name] && SCREEN_KEYS[name].back;
    const button = back && container(name).querySelector(back);
    if (!button) return;
    e.preventDefault();
    button.click();
  });
}
