// The missed-call count (js/calls/missed-calls.js) as a badge on a
// navigation button.

import { unreadLabel } from '../common/helpers.js';
import { missedCalls } from './missed-calls.js';

/** "1 missed call", "2 missed calls" (the host's tray says the same). */
export const missedCallsText = (count) => (count === 1 ? '1 missed call' : `${count} missed calls`);

// The count as a badge on a navigation button, kept up to date.
export function showMissedOn(button, missed = missedCalls()) {
  if (!button) return;
  const badge = document.createElement('span');
  badge.className = 'nav-badge hidden';
  button.append(badge);
  const render = (count) => {
    badge.textContent = count > 0 ? unreadLabel(count) : '';
    badge.classList.toggle('hidden', count === 0);
    badge.title = missedCallsText(count);
  };
  render(missed.count());
  missed.subscribe(render);
}
