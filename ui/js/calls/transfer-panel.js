// The call screen's transfer: the panel that asks for the target (Blind, or
// Consult first) and the banner of a consultation under way, with Complete
// and Cancel.  It shows the call list's consultation and hands the list the
// user's choices.

import { calls } from './page-calls.js';
import { DASH, nameOf } from './call-parties.js';

export const TRANSFER_HTML = `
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
    </div>`;

/**
 * root: the call screen, holding TRANSFER_HTML and the Transfer button;
 * act(button, action, warning): the screen's way of asking the call list.
 */
export function mountTransfer(root, act) {
  const $ = (id) => root.querySelector('#' + id);
  const panel = $('transfer-panel');
  const target = $('transfer-target');
  const banner = $('consult-banner');
  const consultText = $('consult-text');
  const consultComplete = $('consult-complete');
  const consultCancel = $('consult-cancel');

  const isOpen = () => !panel.classList.contains('hidden');
  const close = () => panel.classList.add('hidden');
  const typedTarget = () => target.value.trim();

  function render() {
    const current = calls.consult();
    const failure = calls.consultFailure();
    banner.classList.toggle('hidden', !current && !failure);
    if (current) {
      const { leg } = current;
      const to = nameOf(leg, DASH);
      consultText.textContent = leg.state !== 'dialing' ? 'Consult active'
        : leg.phase === 'ringing' ? 'Ringing\u2026' : `Calling ${to}\u2026`;
    } else if (failure) {
      consultText.textContent = `${failure.target}: ${failure.text}`;
    }
    // The transfer completes onto an answered consultation only.
    consultComplete.classList.toggle('hidden', !current || current.leg.state !== 'connected');
    consultCancel.classList.toggle('hidden', !current);
  }

  $('call-transfer').addEventListener('click', () => {
    if (isOpen()) {
      close();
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
    close();
  });
  // A consultation that cannot start keeps the panel open.
  $('transfer-consult').addEventListener('click', async () => {
    const to = typedTarget();
    if (!to) return;
    try {
      await calls.startConsult(to);
      close();
    } catch (e) {
      console.warn('consult start error', e);
    }
  });
  $('transfer-cancel').addEventListener('click', close);
  act(consultComplete, () => calls.completeConsult(), 'consult complete error');
  act(consultCancel, () => calls.cancelConsult(), 'consult cancel error');

  return { render, isOpen, close };
}
