// The form that adds or edits a contact, over whatever screen is shown (the
// contacts list, a call, a history row, a thread).  The host checks what is
// saved and says how many numbers a contact may have; a refusal is shown as
// the host words it, and nothing is lost.  A favourite's saved numbers show
// their busy lamps.

import { el } from '../common/helpers.js';
import { ask } from '../shell/dialog.js';
import { holdFocus } from '../shell/focus.js';
import { busyLamps } from './page-busy-lamps.js';
import { lampNode, redrawLamps } from './lamp-view.js';

const LABELS = ['mobile', 'work', 'home', 'other'];

let openForm = null; // the form's close(), while one is shown

// `lamp`: the number's busy lamp, for a saved number of a favourite.
function numberRow({ label = 'mobile', number = '' } = {}, lamp = null) {
  const select = el('select', { className: 'contact-label', title: 'Label', ariaLabel: 'Label' },
    LABELS.map((name) => el('option', { value: name, textContent: name, selected: name === label })));
  const input = el('input', { className: 'contact-number', type: 'tel', value: number, placeholder: 'Number or SIP user', ariaLabel: 'Number', autocomplete: 'off', spellcheck: false });
  const row = el('div', { className: 'contact-number-row' }, [
    lamp,
    select,
    input,
    el('button', { type: 'button', className: 'zx-btn zx-btn-muted contact-number-remove', title: 'Remove number', ariaLabel: 'Remove number', textContent: '\u2715', onclick: () => row.remove() }),
  ]);
  return row;
}

/**
 * Opens the form for `contact` (an existing one, with its id) or for a new
 * contact with `number` filled in.  Resolves with the saved contact, with
 * { deleted: id }, or with null when the user cancels.
 */
export function editContact(contacts, { contact = null, number = '' } = {}) {
  if (openForm) openForm(null);
  const existing = contact && contact.id ? contact : null;
  return new Promise((resolve) => {
    const close = (value) => {
      node.remove();
      release();
      stopLamps();
      if (openForm === close) openForm = null;
      resolve(value);
    };
    const name = el('input', { id: 'contact-name', type: 'text', placeholder: 'Name', ariaLabel: 'Name', value: existing ? existing.name : '', autocomplete: 'off', spellcheck: false });
    const numbers = el('div', { id: 'contact-numbers', className: 'contact-numbers' });
    const given = existing ? existing.numbers : [{ label: 'mobile', number }];
    const lampOf = (entry) =>
      (existing && existing.favourite && entry.dial ? lampNode(() => busyLamps.lamp(entry.dial)) : null);
    (given.length ? given : [{}]).forEach((entry) => numbers.append(numberRow(entry, lampOf(entry))));
    const stopLamps = busyLamps.subscribe(() => redrawLamps(numbers));
    const favourite = el('input', { id: 'contact-favourite', type: 'checkbox', checked: !!(existing && existing.favourite) });
    const note = el('textarea', { id: 'contact-note', placeholder: 'Note', ariaLabel: 'Note', rows: 2, value: existing ? existing.note : '' });
    const error = el('div', { id: 'contact-error', className: 'contact-error hidden', role: 'alert' });
    const fail = (text) => {
      error.textContent = String(text);
      error.classList.remove('hidden');
    };

    // Blank number rows are left out rather than refused.
    const typed = () => ({
      ...(existing ? { id: existing.id } : {}),
      name: name.value.trim(),
      numbers: [...numbers.children]
        .map((row) => ({ label: row.querySelector('.contact-label').value, number: row.querySelector('.contact-number').value.trim() }))
        .filter((entry) => entry.number),
      favourite: favourite.checked,
      note: note.value,
    });

    async function save(e) {
      e.preventDefault();
      try {
        close(await contacts.save(typed()));
      } catch (refusal) {
        fail(refusal);
      }
    }

    async function remove() {
      if (!(await ask(`Delete ${existing.name}?`, { yes: 'Delete', no: 'Keep' }))) return;
      try {
        await contacts.remove(existing.id);
        close({ deleted: existing.id });
      } catch (refusal) {
        fail(refusal);
      }
    }

    const addNumber = el('button', {
      id: 'contact-add-number',
      type: 'button',
      className: 'zx-btn zx-btn-muted',
      textContent: '+ Add number',
      onclick: async () => {
        try {
          const { numbers: most } = await contacts.limits();
          if (numbers.children.length < most) numbers.append(numberRow({ label: 'work' }));
        } catch (refusal) {
          fail(refusal);
        }
      },
    });

    const form = el('form', { id: 'contact-form', className: 'zx-modal-card contact-form', autocomplete: 'off', onsubmit: save }, [
      el('h2', { id: 'contact-form-title', className: 'zx-modal-title', textContent: existing ? 'Edit contact' : 'New contact' }),
      name,
      numbers,
      addNumber,
      el('label', { className: 'contact-favourite' }, [favourite, ' Favourite']),
      note,
      error,
      el('div', { className: 'zx-modal-actions' }, [
        existing && el('button', { id: 'contact-delete', type: 'button', className: 'zx-btn zx-btn-red', textContent: 'Delete', onclick: remove }),
        el('button', { id: 'contact-cancel', type: 'button', className: 'zx-btn zx-btn-muted', textContent: 'Cancel', onclick: () => close(null) }),
        el('button', { id: 'contact-save', type: 'submit', className: 'zx-btn zx-btn-primary', textContent: 'Save' }),
      ]),
    ]);
    const node = el('div', { id: 'contact-modal', className: 'zx-modal', role: 'dialog', ariaLabelledby: 'contact-form-title' }, [form]);
    node.setAttribute('aria-modal', 'true');
    document.body.append(node);
    // Escape cancels (a question asked over the form answers its own); the
    // focus goes back where it was.
    const release = holdFocus(node, { onEscape: () => close(null) });
    openForm = close;
    name.focus();
  });
}
