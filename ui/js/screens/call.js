// The active call screen.  It renders the page's call list (js/calls.js)
// and sends the user's actions to it: it shows the call in front, with a
// line per other call to swap to.  A placed call shows "Calling…", then
// "Ringing…", with one Cancel button; why a call failed or dropped stays on
// the screen until its time is up or the user touches the screen.  A caller
// in the address book is shown by name, the number beneath; an unknown one
// can be added.  An established call shows its connection's grade in
// words; the status line says "Poor connection" once it has been poor for a
// while, and "Reconnecting…" while its connection is being recovered.  Two
// calls up, one held, can be merged: a conference lists its parties, each
// with a hang-up of its own.  Record records the calls (js/recording-controls.js).

import { calls } from '../call-list.js';
import { contacts } from '../address-book.js';
import { editContact } from '../contact-form.js';
import { el } from '../helpers.js';
import { show } from '../router.js';
import { labelButton } from '../shortcuts.js';
import { focusFirst } from '../focus.js';
import { showRecording } from '../recording-controls.js';

const MUTE_ICON = '\u{1F507}';
const UNMUTE_ICON = '\u{1F508}';
const DASH = '\u2014';
// The badge while an outcome is shown; the status line says why.
const OUTCOME_BADGES = { failed: ['fail', 'Failed'], dropped: ['fail', 'Dropped'], transferred: ['ok', 'Transferred'] };
const QUALITY_TEXTS = { good: 'Good connection', fair: 'Fair connection', poor: 'Poor connection' };

// What a call is shown as: the contact's name, the caller's own, or the number.
const nameOf = (record, fallback) => (record && contacts.who(record.remote, record.display).name) || fallback;

function formatTimer(seconds) {
  const pad = (n) => String(n).padStart(2, '0');
  return pad(Math.floor(seconds / 60)) + ':' + pad(seconds % 60);
}

export function mount(callRoot) {
  callRoot.innerHTML = `
    <div class="screen-header">
      <h1 id="call-title" class="screen-title">Active Call</h1>
      <div id="call-state-badge" class="status-badge busy"><span class="status-dot"></span><span id="call-state-text">Connecting</span></div>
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
    <div id="transfer-panel" class="transfer-panel hidden">
      <input id="transfer-target" class="transfer-target" placeholder="Target extension" autocomplete="off"
        aria-label="Transfer to">
      <div style="display:flex;gap:8px;justify-content:center;margin-top:10px;flex-wrap:wrap">
        <button id="transfer-blind" class="zx-btn zx-btn-muted">Blind</button>
        <button id="transfer-consult" class="zx-btn zx-btn-muted">Consult</button>
        <button id="transfer-cancel" class="zx-btn zx-btn-muted">Cancel</button>
      </div>
    </div>
    <div id="consult-banner" class="consult-banner hidden">
      <div style="display:flex;gap:10px;flex-wrap:wrap;align-items:center">
        <span id="consult-text" class="consult-text">Consult active</span>
        <button id="consult-complete" class="zx-btn zx-btn-primary">Complete</button>
        <button id="consult-cancel" class="zx-btn zx-btn-muted">Cancel</button>
      </div>
    </div>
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
  const badge = $('call-state-badge');
  const badgeText = $('call-state-text');
  const others = $('call-others');
  const title = $('call-title');
  const parties = $('call-parties');
  const mergeButton = $('call-merge');
  const transferWrap = $('call-transfer').parentElement;
  const status = $('call-status');
  const noticeLine = $('call-notice');
  const actions = $('call-actions');
  const hangupButton = $('call-hangup');
  const cancelButton = $('call-cancel');
  const consultText = $('consult-text');
  const consultComplete = $('consult-complete');
  const consultCancel = $('consult-cancel');
  const muteButton = $('call-mute');
  const holdButton = $('call-hold');
  const keypadButton = $('call-dtmf-toggle');
  const videoButton = $('call-video');
  const panel = $('transfer-panel');
  const target = $('transfer-target');
  const banner = $('consult-banner');
  const dtmf = $('dtmf-panel');
  showRecording({
    button: $('call-record'), mark: $('call-recording'), time: $('call-recording-time'), problem: $('call-recording-error'),
  });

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
    qualityMark.title = `R ${quality.r} \u00B7 loss ${quality.loss} % \u00B7 jitter ${quality.jitter} ms \u00B7 `
      + `round trip ${quality.rtt} ms`;
  }

  function noticeOf(front) {
    if (!front) return '';
    if (front.notice) return front.notice;
    if (front.transfer && front.transfer.state === 'pending') return `Transferring to ${front.transfer.target}\u2026`;
    if (front.transfer && front.transfer.state === 'done') return 'Transferred';
    return '';
  }

  function renderConsult() {
    const current = calls.consult();
    const failure = calls.consultFailure();
    banner.classList.toggle('hidden', !current && !failure);
    if (current) {
      const { leg } = current;
      const target = nameOf(leg, DASH);
      consultText.textContent = leg.state !== 'dialing' ? 'Consult active'
        : leg.phase === 'ringing' ? 'Ringing\u2026' : `Calling ${target}\u2026`;
    } else if (failure) {
      consultText.textContent = `${failure.target}: ${failure.text}`;
    }
    // The transfer completes onto an answered consultation only.
    consultComplete.classList.toggle('hidden', !current || current.leg.state !== 'connected');
    consultCancel.classList.toggle('hidden', !current);
  }

  // Replaces `box`'s children by `rows` ([key, text, make]) only when they
  // change: a line replaced under the pointer would lose the click.
  function keepRows(box, rows) {
    const shown = JSON.stringify(rows.map(([key, text]) => [key, text]));
    if (box.dataset.shown === shown) return;
    box.dataset.shown = shown;
    box.replaceChildren(...rows.map(([, , make]) => make()));
  }

  // A conference's parties, each by name with its own hang-up.
  function renderParties(merged) {
    parties.classList.toggle('hidden', !merged.length);
    keepRows(parties, merged.map((record) => {
      const who = nameOf(record, record.remote);
      const row = { className: 'call-party', role: 'listitem', dataset: { id: record.id } };
      return [record.id, who, () => el('div', row, [
        el('span', { textContent: who }),
        el('button', {
          className: 'zx-btn zx-btn-red call-party-hangup', title: `Hang up ${who}`, ariaLabel: `Hang up ${who}`,
          textContent: '\u260F',
          onclick: () => calls.hangupParty(record.id).catch((e) => console.warn('[call] hangup error:', e)),
        }),
      ])];
    }));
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
      panel.classList.add('hidden');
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
    renderParties(inConference ? merged : []);
    mergeButton.classList.toggle('hidden', !calls.mergeable());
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

    keepRows(others, calls.others().map((record) => {
      const text = `On hold: ${nameOf(record, DASH)} \u2014 tap to swap`;
      return [record.id, text, () => el('button', {
        className: 'call-swap',
        dataset: { id: record.id },
        textContent: text,
        onclick: () => calls.swap(record.id).catch((e) => console.warn('[call] swap error:', e)),
      })];
    }));
    renderConsult();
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

  const closePanel = () => panel.classList.add('hidden');

  // Escape closes the keypad, else the transfer panel (the focus goes to the
  // button that opens it again), else goes back from why a call ended.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || callRoot.classList.contains('hidden')) return;
    if (ui.keypadOpen) {
      setKeypad(false);
      keypadButton.focus();
    } else if (!panel.classList.contains('hidden')) {
      closePanel();
      $('call-transfer').focus();
    } else if (!calls.front() && calls.outcome()) {
      calls.dismissOutcome(); // as a touch of the screen does
    } else {
      return;
    }
    e.preventDefault();
  });
  const typedTarget = () => target.value.trim();

  act(muteButton, () => calls.toggleMute(), '[call] mute error:');
  act(holdButton, () => calls.toggleHold(), '[call] hold/resume error:');
  act(mergeButton, () => calls.merge(), '[call] merge error:');
  callRoot.querySelectorAll('.dtmf-key').forEach((key) => act(key, () => calls.sendDtmf(key.dataset.digit), '[call] sendDtmf error:'));
  keypadButton.addEventListener('click', () => setKeypad(!ui.keypadOpen));

  $('call-transfer').addEventListener('click', () => {
    if (!panel.classList.contains('hidden')) {
      closePanel();
      return;
    }
    target.value = '';
    panel.classList.remove('hidden');
    setTimeout(() => target.focus(), 30);
  });
  // Blind with an empty target does nothing and keeps the panel open.
  $('transfer-blind').addEventListener('click', async () => {
    const to = typedTarget();
    if (!to) return;
    try {
      await calls.transfer(to);
    } catch (e) {
      console.warn('blind transfer error', e);
    }
    closePanel();
  });
  // A consultation that cannot start keeps the panel open.
  $('transfer-consult').addEventListener('click', async () => {
    const to = typedTarget();
    if (!to) return;
    try {
      await calls.startConsult(to);
      closePanel();
    } catch (e) {
      console.warn('consult start error', e);
    }
  });
  $('transfer-cancel').addEventListener('click', closePanel);

  act($('consult-complete'), () => calls.completeConsult(), 'consult complete error');
  act($('consult-cancel'), () => calls.cancelConsult(), 'consult cancel error');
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
