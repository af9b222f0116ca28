// The bottom navigation of the dialpad, the contacts and the chats list:
// Dialpad, History, Contacts, Chats, Settings, the screen it sits on marked,
// and the missed-call count on History.

import { el } from '../common/helpers.js';
import { open } from './router.js';
import { showMissedOn } from '../calls/missed-calls-badge.js';

const ITEMS = [
  ['dialpad', '\u2316', 'Dialpad'],
  ['history', '\u{1F4CB}', 'History'],
  ['contacts', '\u{1F465}', 'Contacts'],
  ['chats', '\u{1F4AC}', 'Chats'],
  ['settings', '\u2699\uFE0F', 'Settings'],
];

/**
 * The navigation bar for the screen `here`; each button's id is "nav-",
 * its screen and `idSuffix` (the ids stay unique across screens).
 */
export function bottomNav(here, idSuffix = '') {
  const buttons = ITEMS.map(([name, icon, label]) => {
    const button = el('button', {
      id: `nav-${name}${idSuffix}`,
      className: 'nav-btn' + (name === here ? ' active' : ''),
      onclick: () => {
        if (name !== here) open(name);
      },
    }, [el('span', { className: 'nav-icon', ariaHidden: 'true', textContent: icon }), label]);
    if (name === 'history') showMissedOn(button);
    return button;
  });
  return el('nav', { className: 'bottom-nav', ariaLabel: 'Screens' }, buttons);
}
