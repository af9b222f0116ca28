// The call screen's other calls: in a three-way call its parties, each by
// name with a hang-up of its own; otherwise a line for each held call to swap
// to; and Merge while two calls are up, one of them held.

import { calls } from './page-calls.js';
import { contacts } from '../contacts/page-address-book.js';
import { el } from '../common/helpers.js';

export const DASH = '\u2014';

// What a call is shown as: the contact's name, the caller's own, or the number.
export const nameOf = (record, fallback) => (record && contacts.who(record.remote, record.display).name) || fallback;

// Replaces `box`'s children by `rows` ([key, text, make]) only when they
// change: a line replaced under the pointer would lose the click.
function keepRows(box, rows) {
  const shown = JSON.stringify(rows.map(([key, text]) => [key, text]));
  if (box.dataset.shown === shown) return;
  box.dataset.shown = shown;
  box.replaceChildren(...rows.map(([, , make]) => make()));
}

/** parties, others: the boxes of the conference's parties and of the held calls; merge: the Merge button. */
export function showOtherCalls({ parties, others, merge }) {
  // `merged`: the conference's calls while the call in front is one of them.
  function render(merged) {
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
    merge.classList.toggle('hidden', !calls.mergeable());
    keepRows(others, calls.others().map((record) => {
      const text = `On hold: ${nameOf(record, DASH)} \u2014 tap to swap`;
      return [record.id, text, () => el('button', {
        className: 'call-swap',
        dataset: { id: record.id },
        textContent: text,
        onclick: () => calls.swap(record.id).catch((e) => console.warn('[call] swap error:', e)),
      })];
    }));
  }
  return { render };
}
