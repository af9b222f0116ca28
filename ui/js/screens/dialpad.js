// The dialpad: registration badge, number composition by keys or keyboard,
// contacts whose numbers hold the digits typed (a favourite's busy lamp
// beside it), the call button, the new voicemail's badge and the Voicemail
// button, and the bottom navigation.  Other screens and links open it with a number (and ask
// it to call, for a redial from the history).

import { calls } from '../calls/page-calls.js';
import { account } from '../account/page-account.js';
import { registrationBadge } from '../account/account.js';
import { availability } from '../calls/availability.js';
import { contacts } from '../contacts/page-address-book.js';
import { voicemail, voicemailText } from '../messages/voicemail.js';
import { busyLamps } from '../contacts/page-busy-lamps.js';
import { lampNode, redrawLamps } from '../contacts/lamp-view.js';
import { bottomNav } from '../shell/nav.js';
import { el } from '../common/helpers.js';
import { telephoneNumber } from '../account/links.js';
import { sipAddress } from '../account/sip-address.js';

const KEYS = [
  ['1', ''], ['2', 'ABC'], ['3', 'DEF'],
  ['4', 'GHI'], ['5', 'JKL'], ['6', 'MNO'],
  ['7', 'PQRS'], ['8', 'TUV'], ['9', 'WXYZ'],
  ['*', ''], ['0', '+'], ['#', ''],
];

export function mount(root) {
  root.innerHTML = `
    <div class="screen-header">
      <h1 class="zx-sr-only">Dialpad</h1>
      <div class="zx-logo">zirvex<span>phone</span></div>
      <div class="dp-badges">
        <div id="dp-dnd" class="status-badge fail hidden" title="Incoming calls are refused as busy">Do not disturb</div>
        <div id="dp-voicemail" class="status-badge voicemail hidden" role="img">
          <span class="vm-glyph"></span><span id="dp-voicemail-count"></span>
        </div>
        <div id="dp-status" class="status-badge"><span class="status-dot"></span><span id="dp-status-text">Offline</span></div>
      </div>
    </div>
    <div class="dialpad-number-wrap">
      <input id="dp-number" class="dialpad-number" type="tel" placeholder="Enter number" aria-label="Number" autocomplete="off" spellcheck="false" readonly>
      <button id="dp-backspace" class="dialpad-backspace" title="Backspace" aria-label="Backspace">\u232B</button>
    </div>
    <div id="dp-suggestions" class="dp-suggestions"></div>
    <div class="dialpad-grid">
      ${KEYS.map(([main, sub]) => `<button class="dial-key" data-digit="${main}"><span class="main">${main}</span>${sub ? `<span class="sub">${sub}</span>` : ''}</button>`).join('')}
    </div>
    <div class="dialpad-call-btn">
      <button id="dp-call" class="zx-btn zx-btn-primary zx-btn-green" style="font-size:18px"><span aria-hidden="true">\u260F\u00A0</span> Call</button>
      <button id="dp-voicemail-call" class="zx-btn zx-btn-muted dp-voicemail-btn hidden" title="Call voicemail">
        <span class="vm-glyph"></span>Voicemail
      </button>
    </div>
`;
  root.append(bottomNav('dialpad'));

  const badge = root.querySelector('#dp-status');
  const badgeText = root.querySelector('#dp-status-text');
  const display = root.querySelector('#dp-number');

  const showBadge = (state) => {
    const { look: extra, text } = registrationBadge(state);
    badge.className = 'status-badge';
    if (extra) badge.classList.add(extra);
    badgeText.textContent = text;
  };

  // Up to three contacts whose numbers hold the digits typed; a click puts
  // that number on the pad.  Only the latest search's answer is shown.
  const suggestions = root.querySelector('#dp-suggestions');
  const SUGGESTED = 3;
  let asked = 0;
  async function suggest() {
    const ticket = ++asked;
    const digits = telephoneNumber(display.value);
    let found = [];
    if (digits.length >= 2) {
      try {
        found = await contacts.search(digits, SUGGESTED);
      } catch (e) {
        found = []; // no address book: nothing to suggest
      }
    }
    if (ticket !== asked) return;
    suggestions.replaceChildren(...found.map((contact) => {
      const entry = (contact.numbers || []).find((n) => n.dial.includes(digits));
      if (!entry) return null;
      const lamp = contact.favourite && lampNode(() => busyLamps.lamp(entry.dial));
      return el('button', {
        className: 'dp-suggestion',
        title: `${contact.name} \u2014 ${entry.number}`,
        onclick: () => setNumber(entry.dial),
      }, [
        el('span', { className: 'dp-suggestion-name' }, [lamp, contact.name]),
        el('span', { className: 'dp-suggestion-number', textContent: entry.dial }),
      ]);
    }).filter(Boolean));
  }

  const setNumber = (value) => {
    display.value = value;
    suggest();
  };
  const append = (digit) => setNumber(display.value + digit);
  const erase = () => setNumber(display.value.slice(0, -1));

  // The call screen takes over at once; while a placed call is not yet
  // answered, Call and Enter place nothing more.  Calls go to the signed-in
  // account's domain, whatever the login's fields say.
  async function placeCall() {
    const number = display.value.trim();
    if (!number) return;
    const address = sipAddress(number, account.domain());
    try {
      await calls.place(address, number);
    } catch (e) {
      console.error('[dialpad] call failed:', e);
    }
  }

  root.querySelectorAll('.dial-key').forEach((key) => key.addEventListener('click', () => append(key.dataset.digit)));
  const backspace = root.querySelector('#dp-backspace');
  backspace.addEventListener('click', erase);
  backspace.addEventListener('dblclick', () => setNumber(''));
  root.querySelector('#dp-call').addEventListener('click', placeCall);
  // A click with the pointer leaves the keyboard focus where it was, so the
  // keys typed next act as they did before the click (Space would click the
  // last key again).
  root.querySelectorAll('.dial-key, #dp-backspace, #dp-call').forEach((button) =>
    button.addEventListener('mousedown', (e) => e.preventDefault()));

  document.addEventListener('keydown', (e) => {
    // A form or question over the pad has the keys.
    if (root.classList.contains('hidden') || (e.target instanceof Element && e.target.closest('.zx-modal'))) return;
    if (e.key.length === 1 && /[0-9*#]/.test(e.key)) append(e.key);
    else if (e.key === 'Backspace') erase();
    else if (e.key === 'Enter') {
      // Enter places the call whatever has the focus; the focused control
      // must not be clicked as well (a key would add its digit).
      e.preventDefault();
      if (!e.repeat) placeCall();
    }
  });

  // The mailbox: how many new messages (no badge for none), and the button
  // that calls it while there is somewhere to call.
  const voicemailBadge = root.querySelector('#dp-voicemail');
  const voicemailButton = root.querySelector('#dp-voicemail-call');
  const showVoicemail = () => {
    const count = voicemail.count();
    voicemailBadge.classList.toggle('hidden', count === 0);
    root.querySelector('#dp-voicemail-count').textContent = String(count);
    voicemailBadge.title = voicemailText(count);
    voicemailBadge.setAttribute('aria-label', voicemailText(count));
    voicemailButton.classList.toggle('hidden', !voicemail.target(account.domain()));
  };
  voicemailButton.addEventListener('mousedown', (e) => e.preventDefault());
  voicemailButton.addEventListener('click', async () => {
    const target = voicemail.target(account.domain());
    if (!target) return;
    try {
      await calls.place(target.address, target.remote);
    } catch (e) {
      console.error('[dialpad] voicemail call failed:', e);
    }
  });
  voicemail.subscribe(showVoicemail);
  account.switched(showVoicemail);
  showVoicemail();
  busyLamps.subscribe(() => redrawLamps(suggestions));

  showBadge(account.state());
  account.subscribe(showBadge);
  const dndBadge = root.querySelector('#dp-dnd');
  const showDnd = () => dndBadge.classList.toggle('hidden', !availability.dnd());
  availability.subscribe(showDnd);
  showDnd();

  return {
    // A number from elsewhere: shown, and called when asked, as a press of Call.
    enter({ number, call } = {}) {
      if (!number) return;
      setNumber(String(number));
      if (call) placeCall();
    },
  };
}
