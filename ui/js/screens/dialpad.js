// The dialpad: registration badge, number composition by keys or keyboard,
// the call button and the bottom navigation with the missed-call count.
// Other screens and links put a number here with "zx:dial" (and call it,
// for a redial from the history).

import { showMissedOn } from '../missed-calls.js';
import { calls } from '../app.js';

const root = document.getElementById('screen-dialpad');

const KEYS = [
  ['1', ''], ['2', 'ABC'], ['3', 'DEF'],
  ['4', 'GHI'], ['5', 'JKL'], ['6', 'MNO'],
  ['7', 'PQRS'], ['8', 'TUV'], ['9', 'WXYZ'],
  ['*', ''], ['0', '+'], ['#', ''],
];

const BADGES = {
  ok: ['ok', 'Registered'],
  progress: ['busy', 'Connecting'],
  failed: ['fail', 'Failed'],
};

if (root) {
  root.innerHTML = `
    <div class="screen-header">
      <div class="zx-logo">zirvex<span>phone</span></div>
      <div id="dp-status" class="status-badge"><span class="status-dot"></span><span id="dp-status-text">Offline</span></div>
    </div>
    <div class="dialpad-number-wrap">
      <input id="dp-number" class="dialpad-number" type="tel" placeholder="Enter number" autocomplete="off" spellcheck="false" readonly>
      <button id="dp-backspace" class="dialpad-backspace" title="Backspace">\u232B</button>
    </div>
    <div class="dialpad-grid">
      ${KEYS.map(([main, sub]) => `<button class="dial-key" data-digit="${main}"><span class="main">${main}</span>${sub ? `<span class="sub">${sub}</span>` : ''}</button>`).join('')}
    </div>
    <div class="dialpad-call-btn">
      <button id="dp-call" class="zx-btn zx-btn-primary zx-btn-green" style="font-size:18px">\u260F\u00A0 Call</button>
    </div>
    <div class="bottom-nav">
      <button id="nav-dialpad" class="nav-btn active"><span class="nav-icon">\u2316</span>Dialpad</button>
      <button id="nav-history" class="nav-btn"><span class="nav-icon">\u{1F4CB}</span>History</button>
      <button id="nav-chats" class="nav-btn"><span class="nav-icon">\u{1F4AC}</span>Chats</button>
      <button id="nav-settings" class="nav-btn"><span class="nav-icon">\u2699\uFE0F</span>Settings</button>
    </div>`;

  const badge = root.querySelector('#dp-status');
  const badgeText = root.querySelector('#dp-status-text');
  const display = root.querySelector('#dp-number');

  const showBadge = (state) => {
    const [extra, text] = BADGES[state] || [null, 'Offline'];
    badge.className = 'status-badge';
    if (extra) badge.classList.add(extra);
    badgeText.textContent = text;
  };

  const append = (digit) => { display.value += digit; };
  const erase = () => { display.value = display.value.slice(0, -1); };

  // The call screen takes over at once; while a placed call is not yet
  // answered, Call and Enter place nothing more.
  async function placeCall() {
    const number = display.value.trim();
    if (!number) return;
    const address = 'sip:' + number + '@' + (window._zxDomain || '');
    try {
      await calls.place(address, number);
    } catch (e) {
      console.error('[dialpad] call failed:', e);
    }
  }

  root.querySelectorAll('.dial-key').forEach((key) => key.addEventListener('click', () => append(key.dataset.digit)));
  const backspace = root.querySelector('#dp-backspace');
  backspace.addEventListener('click', erase);
  backspace.addEventListener('dblclick', () => { display.value = ''; });
  root.querySelector('#dp-call').addEventListener('click', placeCall);
  // A click with the pointer leaves the keyboard focus where it was, so the
  // keys typed next act as they did before the click (Space would click the
  // last key again).
  root.querySelectorAll('.dial-key, #dp-backspace, #dp-call').forEach((button) =>
    button.addEventListener('mousedown', (e) => e.preventDefault()));

  document.addEventListener('keydown', (e) => {
    if (root.classList.contains('hidden')) return;
    if (e.key.length === 1 && /[0-9*#]/.test(e.key)) append(e.key);
    else if (e.key === 'Backspace') erase();
    else if (e.key === 'Enter') {
      // Enter places the call whatever has the focus; the focused control
      // must not be clicked as well (a key would add its digit).
      e.preventDefault();
      if (!e.repeat) placeCall();
    }
  });

  const navigate = [
    ['#nav-history', 'history', 'zx:load-history'],
    ['#nav-chats', 'chats', 'zx:refresh-chats'],
    ['#nav-settings', 'settings', 'zx:load-settings'],
  ];
  for (const [id, screen, notification] of navigate) {
    root.querySelector(id).addEventListener('click', () => {
      ZXApp.show(screen);
      document.dispatchEvent(new CustomEvent(notification));
    });
  }

  // A number from elsewhere: shown, and called when asked, as a press of Call.
  document.addEventListener('zx:dial', (e) => {
    const number = e.detail && e.detail.number;
    if (!number) return;
    display.value = String(number);
    if (e.detail.call) placeCall();
  });

  showMissedOn(root.querySelector('#nav-history'));
  showBadge(ZXApp.registrationState);
  document.addEventListener('zx:registration', (e) => showBadge(e.detail && e.detail.state));
  // The domain typed on the login screen is the one calls go to.
  document.addEventListener('zx:registration', () => {
    const field = document.getElementById('login-domain');
    if (field && field.value.trim()) window._zxDomain = field.value.trim();
  });
}
