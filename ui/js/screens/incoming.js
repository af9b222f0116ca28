// The incoming call screen: the waiting caller and the call in progress, if
// any, with Accept and Decline.  It renders the page's call list
// (js/calls/calls.js) and sends the user's choice to it; a caller in the address
// book is shown by name, the number beneath.

import { calls, autoAnswer } from '../calls/page-calls.js';
import { contacts } from '../contacts/page-address-book.js';
import { show } from '../shell/router.js';
import { labelButton } from '../shell/shortcuts.js';

const DASH = '\u2014';

export function mount(incomingRoot) {
  incomingRoot.innerHTML = `
    <div style="display:flex;flex-direction:column;align-items:center;justify-content:center;flex:1;gap:20px;padding:40px 20px">
      <div id="incoming-avatar" class="caller-avatar large" aria-hidden="true">\u{1F464}</div>
      <div id="incoming-name" class="caller-name">Unknown</div>
      <div id="incoming-number" class="caller-label hidden"></div>
      <h1 class="caller-label incoming-label"><span aria-hidden="true">\u{1F514}</span> Incoming call</h1>
      <div id="incoming-oncall" class="caller-label hidden"></div>
      <div id="incoming-notice" class="call-notice failed hidden" role="alert"></div>
      <div id="incoming-auto" class="call-notice hidden" role="status"></div>
    </div>
    <div class="incoming-actions" style="padding-bottom:40px">
      <div class="call-action-wrap">
        <button id="incoming-decline" class="zx-btn zx-btn-red zx-btn-circle" aria-label="Decline" style="width:68px;height:68px;font-size:28px">\u2716</button>
        <div class="call-action-label">Decline</div>
      </div>
      <div class="call-action-wrap">
        <button id="incoming-accept" class="zx-btn zx-btn-green zx-btn-circle" aria-label="Accept" style="width:68px;height:68px;font-size:24px">\u260F</button>
        <div class="call-action-label">Accept</div>
      </div>
    </div>`;

  labelButton(incomingRoot.querySelector('#incoming-accept'), 'Answer');
  labelButton(incomingRoot.querySelector('#incoming-decline'), 'Decline');
  const incomingName = incomingRoot.querySelector('#incoming-name');
  const incomingNumber = incomingRoot.querySelector('#incoming-number');
  const onCall = incomingRoot.querySelector('#incoming-oncall');
  const incomingNotice = incomingRoot.querySelector('#incoming-notice');
  const autoLine = incomingRoot.querySelector('#incoming-auto');
  let countdown = null;

  // "Answering in N s…" while the waiting call is answered by itself.
  function showCountdown() {
    const waiting = calls.waiting();
    const at = waiting && waiting.state === 'ringing' ? autoAnswer.answerAt(waiting.id) : null;
    if (at === null) {
      clearInterval(countdown);
      countdown = null;
      autoLine.classList.add('hidden');
      return;
    }
    autoLine.textContent = `Answering in ${Math.max(0, Math.ceil((at - Date.now()) / 1000))} s\u2026`;
    autoLine.classList.remove('hidden');
    if (!countdown) countdown = setInterval(showCountdown, 250);
  }

  function render() {
    const waiting = calls.waiting();
    if (waiting) {
      const { name, number } = contacts.who(waiting.remote, waiting.display);
      incomingName.textContent = name || 'Unknown';
      incomingNumber.textContent = number;
      incomingNumber.classList.toggle('hidden', !number);
    }
    // The call in progress keeps going while the user decides.
    const front = calls.front();
    const inProgress = front && front.state === 'connected' ? front : null;
    onCall.textContent = inProgress ? `On call with ${contacts.who(inProgress.remote, inProgress.display).name || DASH}` : '';
    onCall.classList.toggle('hidden', !inProgress);
    const notice = (waiting && waiting.notice) || '';
    incomingNotice.textContent = notice;
    incomingNotice.classList.toggle('hidden', !notice);
    showCountdown();
  }
  calls.subscribe(render);
  contacts.subscribe(render);
  render();

  // The call the user sees is the one answered or declined, even if another
  // arrived meanwhile.
  const shownId = () => {
    const waiting = calls.waiting();
    return waiting && waiting.id;
  };

  incomingRoot.querySelector('#incoming-accept').addEventListener('click', async () => {
    try {
      await calls.accept(shownId());
    } catch (e) {
      console.warn('[incoming] accept error:', e);
    }
  });

  incomingRoot.querySelector('#incoming-decline').addEventListener('click', async () => {
    try {
      await calls.decline(shownId());
    } catch (e) {
      console.warn('[incoming] hangup error:', e);
      if (!calls.screen()) show('dialpad');
    }
  });
}
