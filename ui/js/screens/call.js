// The active call screen.  It renders the page's call list (js/calls/calls.js)
// and sends the user's actions to it: it shows the call in front, with a
// line per other call to swap to.  A placed call shows "Calling…", then
// "Ringing…", with one Cancel button; why a call failed or dropped stays on
// the screen until its time is up or the user touches the screen.  A caller
// in the address book is shown by name, the number beneath; an unknown one
// can be added.  An established call shows its connection's grade in
// words; the status line says "Poor connection" once it has been poor for a
// while, and "Reconnecting…" while its connection is being recovered.  Two
// calls up, one held, can be merged: a conference lists its parties, each
// with a hang-up of its own (js/calls/call-parties.js).  Record records the calls
// (js/recording/recording-controls.js); Transfer opens js/calls/transfer-panel.js;
// Audio lists the microphones and speakers (js/desktop/audio-panel.js).

import { calls } from '../calls/page-calls.js';
import { contacts } from '../contacts/page-address-book.js';
import { editContact } from '../contacts/contact-form.js';
import { show } from '../shell/router.js';
import { labelButton } from '../shell/shortcuts.js';
import { focusFirst } from '../shell/focus.js';
import { showRecording } from '../recording/recording-controls.js';
import { DASH, nameOf, showOtherCalls } from '../calls/call-parties.js';
import { TRANSFER_HTML, mountTransfer } from '../calls/transfer-panel.js';
import { AUDIO_PANEL_HTML, mountAudioPanel } from '../desktop/audio-panel.js';
import { TRANSFERRED_TEXT } from '../common/failure-texts.js';

const MUTE_ICON = '\u{1F507}';
const UNMUTE_ICON = '\u{1F508}';
// The badge while an outcome is shown; the status line says why.
const OUTCOME_BADGES = { failed: ['fail', 'Failed'], dropped: ['fail', 'Dropped'], transferred: ['ok', TRANSFERRED_TEXT] };
const QUALITY_TEXTS = { good: 'Good connection', fair: 'Fair connection', poor: 'Poor connection' };

function formatTimer(seconds) {
  const pad = (n) => String(n).padStart(2, '0');
  return pad(Math.floor(seconds / 60)) + ':' + pad(seconds % 60);
}

export function mount(callRoot) {
  callRoot.innerHTML = `
    <div class="screen-header">
      <h1 id="call-title" class="screen-title">Active Call</h1>
      <div class="call-header-end">
        <div id="call-state-badge" class="status-badge busy"><span class="status-dot"></span><span id="call-state-text">Connecting</span></div>
        <button id="call-audio" class="zx-btn zx-btn-muted call-audio-btn" title="Microphone and speaker"
          aria-label="Audio">\u{1F3A7}</button>
      </div>
    </div>
    <div class="call-body">
    <div class="call-peer" style="display:flex;flex-direction:column;align-items:center;gap:14px;padding:28px 20px 16px;flex:1">
      <div id="call-avatar" class="caller-avatar" aria-hidden="true">\u{1F464}</div>
      <div id="call-name" class="caller-name">\u2014</div>
      <div id="call-number" class="caller-label hidden"></div>
      <button id="call-add-contact" class="zx-btn zx-btn-muted call-add-contact hidden">Add to contacts</button>
      <div id="call-timer" class="call-timer">00:00</div>
      <div id="call-quality" class="call-quality hidden">
        <span class="call-quality-dot"></span><span id="call-quality-text"></span>
        <span id="call-relayed" class="call-relayed hidden"
          title="The call's audio goes through the service's relay">Relayed</span>
      </div>
      <div id="call-recording" class="call-recording hidden">
        <span class="call-recording-dot"></span><span>Recording</span> <span id="call-recording-time">0:00</span>
      </div>
      <div id="call-recording-error" class="call-notice failed hidden" role="alert"></div>
      <div id="call-status" class="call-status hidden" role="status"></div>
      <div id="call-notice" class="call-notice hidden" role="status"></div>
      <div id="call-parties" class="call-others hidden" role="list"></div>
      <div id="call-others" class="call-others"></div>
      <button id="call-merge" class="zx-btn zx-btn-muted hidden">Merge</button>
    </div>
    <div id="call-actions" class="call-actions">
      ${[
        ['call-mute', 'Mute', MUTE_ICON, 'Mute'],
        ['call-hold', 'Hold', '\u23F8\uFE0F', 'Hold'],
        ['call-dtmf-toggle', 'Keypad', '\u{1F50A}', 'Keypad'],
        ['call-transfer', 'Transfer', '\u21AA\uFE0F', 'Transfer'],
        ['call-video', 'Video', '\u{1F3A5}', 'Video'],
        ['call-record', 'Record', '\u23FA\uFE0F', 'Record'],
      ].map(([id, title, icon, label]) => `
        <div class="call-action-wrap">
          <button id="${id}" class="zx-btn zx-btn-muted zx-btn-circle" title="${title}"
            aria-label="${label}">${icon}</button>
          <div class="call-action-label">${label}</div>
        </div>`).join('')}
    </div>
    ${TRANSFER_HTML}
    ${AUDIO_PANEL_HTML}
    <div id="dtmf-panel" class="dtmf-panel" style="margin-top:12px">
      <div class="dtmf-grid">
        ${['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'].map((d) => `<button class="dtmf-key" data-digit="${d}">${d}</button>`).join('')}
      </div>
    </div>
    <div style="flex:1"></div>
    </div>
    <div class="call-hangup-wrap">
      <button id="call-hangup" class="zx-btn zx-btn-red zx-btn-circle call-hangup-btn" title="Hang up"
        aria-label="Hang up">\u260F</button>
      <button id="call-cancel" class="zx-btn zx-btn-red call-cancel-btn hidden">Cancel</button>
    </div>`;

  const $ = (id) => callRoot.querySelector('#' + id);
  const name = $('call-name');
  const numberLine = $('call-number');
  const addContact = $('call-add-contact');
  const timerDisplay = $('call-timer');
  const qualityMark = $('call-quality');
  const qualityText = $('call-quality-text');
  const relayedMark = $('call-relayed');
  const badge = $('call-state-badge');
  const badgeText = $('call-state-text');
  const title = $('call-title');
  const mergeButton = $('call-merge');
  const transferWrap = $('call-transfer').parentElement;
  const status = $('call-status');
  const noticeLine = $('call-notice');
  const actions = $('call-actions');
  const hangupButton = $('call-hangup');
  const cancelButton = $('call-cancel');
  const muteButton = $('call-mute');
  const holdButton = $('call-hold');
  const keypadButton = $('call-dtmf-toggle');
  const videoButton = $('call-video');
  const dtmf = $('dtmf-panel');
  showRecording({
    button: $('call-record'), mark: $('call-recording'), time: $('call-recording-time'), problem: $('call-recording-error'),
  });
  const otherCalls = showOtherCalls({ parties: $('call-parties'), others: $('call-others'), merge: mergeButton });
  // `act` (below) is a declaration: the panel's buttons use it too.
  const transfer = mountTransfer(callRoot, act);
  const audio = mountAudioPanel(callRoot, $('call-audio'));

  // A toggle's look and the state a screen reader tells.
  const pressed = (button, on) => {
    button.classList.toggle('active', on);
    button.setAttribute('aria-pressed', String(on));
  };

  // The screen's own controls; everything about the calls comes from the list.
  const ui = { keypadOpen: false, timer: null };

  function setKeypad(open) {
    ui.keypadOpen = open;
    // The avatar makes room for the keys (and for the caller's number beneath the name).
    callRoot.classList.toggle('keypad-open', open);
    dtmf.classList.toggle('open', open);
    keypadButton.classList.toggle('active', open);
    keypadButton.setAttribute('aria-expanded', String(open));
  }

  function showTimer() {
    const front = calls.front();
    timerDisplay.textContent = formatTimer(front && front.state === 'connected' ? calls.seconds(front) : 0);
  }

  // What the screen says of the call in front, or of the outcome once no
  // call is left: [badge look, badge text, status line ('' for the timer)].
  function describe(front, outcome) {
    if (!front && outcome) return [...OUTCOME_BADGES[outcome.kind], outcome.text];
    if (!front) return ['busy', 'Connecting', ''];
    if (front.state === 'dialing') {
      const text = front.phase === 'ringing' ? 'Ringing\u2026' : 'Calling\u2026';
      return ['busy', text, text];
    }
    const line = front.recovering ? 'Reconnecting\u2026' : front.poorConnection ? 'Poor connection' : '';
    return front.held ? ['busy', 'On hold', line] : ['ok', 'Connected', line];
  }

  // The grade of the established call's connection in words, with its
  // figures on hover; none while it is being recovered.
  function showQuality(front, up) {
    const quality = up && !front.recovering ? front.quality : null;
    qualityMark.className = 'call-quality ' + (quality ? quality.grade : 'hidden');
    if (!quality) return;
    qualityText.textContent = QUALITY_TEXTS[quality.grade];
    relayedMark.classList.toggle('hidden', !front.relayed);
    qualityMark.title = `R ${quality.r} \u00B7 loss ${quality.loss} % \u00B7 jitter ${quality.jitter} ms \u00B7 `
      + `round trip ${quality.rtt} ms`;
  }

  function noticeOf(front) {
    if (!front) return '';
    if (front.notice) return front.notice;
    if (front.transfer && front.transfer.state === 'pending') return `Transferring to ${front.transfer.target}\u2026`;
    if (front.transfer && front.transfer.state === 'done') return TRANSFERRED_TEXT;
    return '';
  }

  function render() {
    const front = calls.front();
    const outcome = calls.outcome();
    const merged = calls.conference();
    const inConference = !!front && merged.some((r) => r.id === front.id);
    if (!front || front.state !== 'connected') {
      // No call up: the controls start clean for the next one.
      clearInterval(ui.timer);
      ui.timer = null;
      setKeypad(false);
      transfer.close();
      audio.close();
    } else if (!ui.timer) {
      ui.timer = setInterval(showTimer, 500);
    }
    showTimer();
    const shown = front || outcome;
    const who = shown ? contacts.who(shown.remote, shown.display) : { name: '', number: '', contact: null };
    title.textContent = inConference ? 'Conference' : 'Active Call';
    name.textContent = inConference ? merged.map((r) => nameOf(r, r.remote)).join(', ') : who.name || DASH;
    numberLine.textContent = who.number;
    numberLine.classList.toggle('hidden', !who.number || inConference);
    // Known to be nobody in the book (not still being looked up).
    addContact.classList.toggle('hidden', !front || !front.remote || who.contact !== null || inConference);
    otherCalls.render(inConference ? merged : []);
    transferWrap.classList.toggle('hidden', inConference);
    // Until a call is answered it can only be cancelled; an outcome has no buttons.
    const up = !!front && front.state === 'connected';
    const [look, text, line] = describe(front, outcome);
    badge.className = 'status-badge ' + look;
    badgeText.textContent = text;
    status.textContent = line;
    status.classList.toggle('hidden', !line);
    status.classList.toggle('failed', !front && !!outcome && outcome.kind !== 'transferred');
    // An established call keeps its timer beside what the line says of it.
    timerDisplay.classList.toggle('hidden', !!line && !up);
    showQuality(front, up);
    const notice = noticeOf(front);
    noticeLine.textContent = notice;
    noticeLine.classList.toggle('hidden', !notice);
    actions.classList.toggle('hidden', !up);
    hangupButton.classList.toggle('hidden', !up);
    cancelButton.classList.toggle('hidden', !front || front.state !== 'dialing');
    pressed(videoButton, !!(front && front.video));

    const muted = !!(front && front.muted);
    pressed(muteButton, muted);
    labelButton(muteButton, muted ? 'Unmute' : 'Mute');
    muteButton.textContent = muted ? UNMUTE_ICON : MUTE_ICON;
    const held = !!(front && front.held);
    pressed(holdButton, held);
    labelButton(holdButton, held ? 'Resume' : 'Hold');

    transfer.render();
    keepFocus();
  }

  // A control that went away with the change (Cancel once answered, the
  // keys once closed) leaves the focus on the screen's heading, not lost.
  function keepFocus() {
    const focused = document.activeElement;
    if (callRoot.classList.contains('hidden') || !focused) return;
    const lost = focused === document.body || (callRoot.contains(focused) && focused.getClientRects().length === 0);
    if (lost) focusFirst(callRoot, ['.screen-title']);
  }
  labelButton(hangupButton, 'Hang up');
  labelButton(cancelButton, 'Cancel');
  labelButton(videoButton, 'Video');
  calls.subscribe(render);
  contacts.subscribe(render);
  render();

  addContact.addEventListener('click', () => {
    const front = calls.front();
    if (front) editContact(contacts, { number: front.remote });
  });

  // A button that asks the call list for something: a refusal is logged
  // with `warning` (the call list shows what the user must know), and
  // `after` runs either way.
  function act(button, action, warning, after = () => {}) {
    button.addEventListener('click', async () => {
      try {
        await action();
      } catch (e) {
        console.warn(warning, e);
      }
      after();
    });
  }

  // Escape closes the keypad, else the transfer panel (the focus goes to the
  // button that opens it again), else goes back from why a call ended.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || callRoot.classList.contains('hidden')) return;
    if (ui.keypadOpen) {
      setKeypad(false);
      keypadButton.focus();
    } else if (transfer.isOpen()) {
      transfer.close();
      $('call-transfer').focus();
    } else if (!calls.front() && calls.outcome()) {
      calls.dismissOutcome(); // as a touch of the screen does
    } else {
      return;
    }
    e.preventDefault();
  });

  act(muteButton, () => calls.toggleMute(), '[call] mute error:');
  act(holdButton, () => calls.toggleHold(), '[call] hold/resume error:');
  act(mergeButton, () => calls.merge(), '[call] merge error:');
  callRoot.querySelectorAll('.dtmf-key').forEach((key) => act(key, () => calls.sendDtmf(key.dataset.digit), '[call] sendDtmf error:'));
  keypadButton.addEventListener('click', () => setKeypad(!ui.keypadOpen));

  // The button follows the call's video, so a camera that cannot be
  // opened leaves it off (the call says why).
  act(videoButton, () => calls.toggleVideo(), 'video toggle error');
  act(cancelButton, () => calls.hangup(), '[call] cancel error:');
  act(hangupButton, () => calls.hangup(), '[call] hangup error:', () => {
    if (!calls.screen()) show('dialpad');
  });

  // Touching the screen while it says why a call ended goes back at once.
  callRoot.addEventListener('click', () => {
    if (!calls.front() && calls.outcome()) calls.dismissOutcome();
  });
}
