// The call screen's audio: the Audio button's panel of microphones and
// speakers (a choice reaches every call at once and is remembered, as in
// Settings), and the line that says for a moment what a device that came or
// went changed.  It renders the devices' owner (js/desktop/devices.js).

import { devices } from './page-devices.js';
import { showDeviceLists, chooseFromLists } from './device-lists.js';

export const AUDIO_PANEL_HTML = `
    <div id="call-device-notice" class="call-notice hidden" role="status"></div>
    <div id="call-audio-panel" class="call-audio-panel hidden" role="group" aria-label="Audio devices">
      <label class="call-audio-label" for="call-audio-mic">Microphone</label>
      <select id="call-audio-mic" class="zx-select"></select>
      <label class="call-audio-label" for="call-audio-speaker">Speaker</label>
      <select id="call-audio-speaker" class="zx-select"></select>
    </div>`;

/** root: the call screen, holding AUDIO_PANEL_HTML; button: its Audio button. */
export function mountAudioPanel(root, button) {
  const panel = root.querySelector('#call-audio-panel');
  const notice = root.querySelector('#call-device-notice');
  const lists = { input: root.querySelector('#call-audio-mic'), output: root.querySelector('#call-audio-speaker') };
  const isOpen = () => !panel.classList.contains('hidden');

  function setOpen(open) {
    panel.classList.toggle('hidden', !open);
    button.classList.toggle('active', open);
    button.setAttribute('aria-expanded', String(open));
    // Listed afresh each time: devices may have come since.
    if (open) devices.refresh();
  }

  function render() {
    showDeviceLists(devices, lists);
    notice.textContent = devices.notice();
    notice.classList.toggle('hidden', !devices.notice());
  }
  devices.subscribe(render);
  render();
  chooseFromLists(devices, lists);
  button.setAttribute('aria-expanded', 'false');
  button.addEventListener('click', () => setOpen(!isOpen()));

  return { close: () => setOpen(false) };
}
