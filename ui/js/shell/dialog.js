// A question put to the user over whatever screen is shown: a text and two
// buttons.  One question at a time: a new one answers the open one "no".

import { el } from '../common/helpers.js';
import { holdFocus } from './focus.js';

let open = null; // { node, answer }

/** Asks `text`; resolves true for `yes`, false for `no`, Escape or a newer question. */
export function ask(text, { yes = 'OK', no = 'Cancel' } = {}) {
  if (open) open.answer(false);
  return new Promise((resolve) => {
    const answer = (value) => {
      node.remove();
      release();
      if (open && open.node === node) open = null;
      resolve(value);
    };
    const yesButton = el('button', { id: 'zx-ask-yes', className: 'zx-btn zx-btn-primary', textContent: yes, onclick: () => answer(true) });
    const node = el('div', { id: 'zx-ask', className: 'zx-modal', role: 'alertdialog', ariaLabelledby: 'zx-ask-text' }, [
      el('div', { className: 'zx-modal-card' }, [
        el('div', { id: 'zx-ask-text', className: 'zx-modal-text', textContent: text }),
        el('div', { className: 'zx-modal-actions' }, [
          el('button', { id: 'zx-ask-no', className: 'zx-btn zx-btn-muted', textContent: no, onclick: () => answer(false) }),
          yesButton,
        ]),
      ]),
    ]);
    node.setAttribute('aria-modal', 'true');
    document.body.append(node);
    // Escape answers "no"; the focus goes back where it was.
    const release = holdFocus(node, { onEscape: () => answer(false) });
    open = { node, answer };
    yesButton.focus();
  });
}
