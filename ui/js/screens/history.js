// The history screen: the latest calls of the history store, newest first,
// with direction, relative date and duration; incoming calls never answered
// are marked, and a graded call is marked with the worst grade its
// connection held (its mean and its worst in the mark's accessible text).
// A click on a row calls its number from the dialpad; a number in the
// address book shows the contact's name, an unknown one can be added.  A
// recorded call's mark ("Recorded") plays its recording in the window
// (js/recording/recording-player.js).
// Showing the list clears the missed-call count.  It only reads the history.

import { contacts } from '../contacts/page-address-book.js';
import { calls } from '../calls/page-calls.js';
import { callHistory } from '../calls/call-history.js';
import { editContact } from '../contacts/contact-form.js';
import { el, formatDuration, relativeDate } from '../common/helpers.js';
import { dialableNumber } from '../account/links.js';
import { isMissed, missedCalls } from '../calls/missed-calls.js';
import { open, show } from '../shell/router.js';
import { clickOnKeys } from '../shell/focus.js';
import { createRecordingPlayer } from '../recording/recording-player.js';

const GRADE_WORDS = { good: 'Good', fair: 'Fair', poor: 'Poor' };

// A graded call's mark: its worst lasting grade in words, both grades in
// its accessible text; null for a call never graded.
function qualityMark(entry) {
  const avg = GRADE_WORDS[entry.quality_avg];
  const worst = GRADE_WORDS[entry.quality_worst];
  if (!avg || !worst) return null;
  const told = `${avg} connection on average, ${worst.toLowerCase()} at its worst`;
  return el('span', {
    className: `history-quality ${entry.quality_worst}`,
    textContent: `${worst} connection`,
    title: told,
    role: 'img',
    ariaLabel: told,
  });
}

const DIRECTIONS = {
  in: { icon: '\u{1F4F2}', title: 'Incoming' },
  out: { icon: '\u{1F4E4}', title: 'Outgoing' },
};

export function mount(root) {
  root.innerHTML = `
    <div class="screen-header">
      <button id="history-back" class="zx-back-btn" title="Back" aria-label="Back">\u2190</button>
      <h1 class="screen-title">Call History</h1>
      <div style="width:36px"></div>
    </div>
    <div id="history-player-slot"></div>
    <div id="history-list" class="history-list"><div class="history-empty">Loading history\u2026</div></div>`;

  const list = root.querySelector('#history-list');
  const player = createRecordingPlayer(root.querySelector('#history-player-slot'));
  const shown = () => !root.classList.contains('hidden');

  const placeholder = (text) => list.replaceChildren(el('div', { className: 'history-empty', textContent: text }));

  function row(entry, now) {
    const direction = entry.direction === 'in' ? DIRECTIONS.in : DIRECTIONS.out;
    const missed = isMissed(entry);
    const number = dialableNumber(entry.remote);
    const remote = entry.remote ? String(entry.remote) : '';
    const { name, contact } = contacts.who(remote);
    const when = relativeDate(entry.timestamp, now);
    return el('div', {
      className: 'history-item' + (missed ? ' history-missed' : '') + (number ? ' history-callable' : ''),
      title: number ? `Call ${number}` : '',
      dataset: number ? { number } : {},
      // A row that calls is a control: Tab reaches it, Enter and Space call.
      ...(number ? { tabIndex: 0, role: 'button' } : {}),
    }, [
      el('div', {
        className: 'history-icon', title: direction.title, role: 'img', ariaLabel: direction.title,
        textContent: direction.icon,
      }),
      el('div', { className: 'history-info' }, [
        el('div', { className: 'history-line' }, [
          el('div', { className: 'history-number', textContent: name || '\u2014' }),
          missed && el('span', { className: 'history-status', textContent: 'Not answered' }),
          qualityMark(entry),
          entry.recording && el('button', {
            className: 'history-recording',
            title: 'Recorded',
            ariaLabel: 'Recorded',
            textContent: '\u23FA',
            dataset: { recording: String(entry.recording) },
          }),
        ]),
        el('div', { className: 'history-meta', textContent: contact ? `${remote} \u00B7 ${when}` : when }),
      ]),
      number && contact === null && el('button', {
        className: 'history-add',
        title: 'Add to contacts',
        ariaLabel: 'Add to contacts',
        textContent: '+\u{1F464}',
        dataset: { add: number },
      }),
      el('div', { className: 'history-duration', textContent: formatDuration(entry.duration) }),
    ]);
  }

  let shownEntries = null;
  function render(entries) {
    shownEntries = entries;
    if (!Array.isArray(entries) || entries.length === 0) {
      placeholder('No call history yet.');
      return;
    }
    const now = Date.now();
    list.replaceChildren(...entries.map((entry) => row(entry || {}, now)));
  }

  // Only the latest load's answer is shown: an earlier one that answers
  // late would bring back an older list.
  let latest = 0;
  async function load() {
    const ticket = ++latest;
    placeholder('Loading\u2026');
    let entries;
    try {
      entries = await callHistory.entries();
    } catch (e) {
      console.warn('[history] getHistory failed:', e);
      if (ticket === latest) placeholder('Could not load history.');
      return;
    }
    if (ticket !== latest) return;
    render(entries);
    if (shown()) missedCalls().markSeen(entries);
  }

  // Redial: the dialpad shows the number and calls it, as a press of Call.
  clickOnKeys(list, '.history-item');
  list.addEventListener('click', (e) => {
    const recording = e.target.closest('.history-recording');
    if (recording) {
      player.play(recording.dataset.recording);
      return;
    }
    const adding = e.target.closest('.history-add');
    if (adding) {
      editContact(contacts, { number: adding.dataset.add });
      return;
    }
    const chosen = e.target.closest('.history-item');
    if (chosen && chosen.dataset.number) open('dialpad', { number: chosen.dataset.number, call: true });
  });

  root.querySelector('#history-back').addEventListener('click', () => {
    player.close();
    show('dialpad');
  });
  // Names as they become known, and after the book changed.
  contacts.subscribe(() => {
    if (shownEntries && shown()) render(shownEntries);
  });
  calls.subscribe((news) => {
    if (news && news.state === 'released' && shown()) load();
  });
  // A call's row may be written after its release: shown at once all the same.
  callHistory.subscribe(() => {
    if (shown()) load();
  });
  return { enter: load };
}
