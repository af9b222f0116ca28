// The settings screen: microphone, speaker and the speaker to ring on, the
// headset rule, the USB headsets found, the ringtone switch, do not disturb
// and automatic answer, recording (every call, a tone to the other side), the
// window's switches (keep running in the tray, start at login), sign-out.  It
// renders what the owners answer (the devices, the headsets, the tones'
// switch, the availability, the window's switches, the account) and sends
// the user's choices to them.

import { el } from '../common/helpers.js';
import { account } from '../account/page-account.js';
import { availability } from '../calls/availability.js';
import { devices } from '../desktop/page-devices.js';
import { showDeviceLists, chooseFromLists } from '../desktop/device-lists.js';
import { headsets } from '../desktop/page-headset-buttons.js';
import { headsetLine, NO_HEADSET } from '../desktop/headset-buttons.js';
import { ringtoneEnabled, setRingtoneEnabled } from '../desktop/tones.js';
import { windowSettings } from '../desktop/window-settings.js';
import { show } from '../shell/router.js';
import { SHORTCUTS, keysText } from '../shell/shortcuts.js';
import { recordingSettings } from '../recording/recording-settings.js';

function footerLines() {
  const version = window.ZX_VERSION ? ` v${window.ZX_VERSION}` : '';
  const sip = window.JsSIP || {};
  const library = [sip.name || 'JsSIP', sip.version].filter(Boolean).join(' ');
  return [`Zirvex Phone${version}`, `Built with ${library} (MIT)`];
}

export function mount(root) {
  root.innerHTML = `
    <div class="screen-header">
      <button id="settings-back" class="zx-back-btn" title="Back" aria-label="Back">\u2190</button>
      <h1 class="screen-title">Settings</h1>
      <div style="width:36px"></div>
    </div>
    <div class="settings-body">
      <div class="settings-section">
        <h2 class="settings-section-title">Audio</h2>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-mic">Microphone</label>
          <div class="settings-row-control"><select id="settings-mic" class="zx-select"></select></div>
        </div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-speaker">Speaker</label>
          <div class="settings-row-control"><select id="settings-speaker" class="zx-select"></select></div>
        </div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-ring">Ring on</label>
          <div class="settings-row-control"><select id="settings-ring" class="zx-select"></select></div>
        </div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-use-headset">Use a headset when it is connected</label>
          <label class="zx-toggle"><input id="settings-use-headset" type="checkbox" checked><span class="zx-toggle-track"></span></label>
        </div>
        <div class="settings-row">
          <span class="settings-row-label" id="settings-headset-label">Headset</span>
          <ul id="settings-headset" class="settings-row-control settings-headsets"
            aria-labelledby="settings-headset-label"></ul>
        </div>
      </div>
      <div class="zx-divider"></div>
      <div class="settings-section">
        <h2 class="settings-section-title">Notifications</h2>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-ringtone">Ringtone</label>
          <label class="zx-toggle"><input id="settings-ringtone" type="checkbox" checked><span class="zx-toggle-track"></span></label>
        </div>
      </div>
      <div class="zx-divider"></div>
      <div class="settings-section">
        <h2 class="settings-section-title">Calls</h2>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-dnd">Do not disturb</label>
          <label class="zx-toggle"><input id="settings-dnd" type="checkbox"><span class="zx-toggle-track"></span></label>
        </div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-answer">Answer automatically</label>
          <div class="settings-row-control"><select id="settings-answer" class="zx-select">
            <option value="off">Off</option>
            <option value="0">At once</option>
            <option value="3">After 3 seconds</option>
            <option value="5">After 5 seconds</option>
          </select></div>
        </div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-intercom">Let intercom calls answer themselves</label>
          <label class="zx-toggle"><input id="settings-intercom" type="checkbox"><span class="zx-toggle-track"></span></label>
        </div>
      </div>
      <div class="zx-divider"></div>
      <div class="settings-section">
        <h2 class="settings-section-title">Recording</h2>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-record-all">Record every call</label>
          <label class="zx-toggle"><input id="settings-record-all" type="checkbox"><span class="zx-toggle-track"></span></label>
        </div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-record-tone">Play a tone to the other side while recording</label>
          <label class="zx-toggle"><input id="settings-record-tone" type="checkbox"><span class="zx-toggle-track"></span></label>
        </div>
      </div>
      <div class="zx-divider"></div>
      <div class="settings-section">
        <h2 class="settings-section-title">Window</h2>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-keep-running">Keep running in the tray</label>
          <label class="zx-toggle"><input id="settings-keep-running" type="checkbox" checked><span class="zx-toggle-track"></span></label>
        </div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-autostart">Start at login</label>
          <label class="zx-toggle"><input id="settings-autostart" type="checkbox"><span class="zx-toggle-track"></span></label>
        </div>
        <div id="settings-window-error" class="settings-error hidden" role="alert"></div>
      </div>
      <div class="zx-divider"></div>
      <div class="settings-section">
        <h2 class="settings-section-title" id="settings-shortcuts-title">Keyboard shortcuts</h2>
        <dl id="settings-shortcuts" class="settings-shortcuts" aria-labelledby="settings-shortcuts-title"></dl>
      </div>
      <div class="zx-divider"></div>
      <div class="settings-section">
        <h2 class="settings-section-title">Account</h2>
        <div class="settings-row" style="justify-content:center">
          <button id="settings-signout" class="zx-btn zx-btn-red" style="width:100%;justify-content:center">Sign Out</button>
        </div>
      </div>
    </div>
    <div class="version-footer"></div>`;

  const mic = root.querySelector('#settings-mic');
  const speaker = root.querySelector('#settings-speaker');
  const ring = root.querySelector('#settings-ring');
  const useHeadset = root.querySelector('#settings-use-headset');
  const ringtone = root.querySelector('#settings-ringtone');
  const signOut = root.querySelector('#settings-signout');

  // The call shortcuts, from their one table.
  root.querySelector('#settings-shortcuts').replaceChildren(...SHORTCUTS.flatMap((shortcut) => [
    el('dt', { textContent: shortcut.name }),
    el('dd', {}, [el('kbd', { textContent: keysText(shortcut) })]),
  ]));

  const lists = { input: mic, output: speaker, ring };
  const showDevices = () => {
    showDeviceLists(devices, lists);
    useHeadset.checked = devices.useHeadset();
  };
  devices.subscribe(showDevices);
  showDevices();
  chooseFromLists(devices, lists);
  useHeadset.addEventListener('change', () => devices.setUseHeadset(useHeadset.checked));

  // The USB headsets found, and whether their buttons are in use.
  const headsetList = root.querySelector('#settings-headset');
  const showHeadsets = (list) => headsetList.replaceChildren(...(list.length ? list.map(headsetLine) : [NO_HEADSET])
    .map((line) => el('li', { textContent: line })));
  headsets.subscribe(showHeadsets);
  showHeadsets(headsets.list());

  ringtone.checked = ringtoneEnabled();
  ringtone.addEventListener('change', () => setRingtoneEnabled(ringtone.checked));

  // Do not disturb and automatic answer: the availability owns them (the
  // tray flips do not disturb too).
  const dnd = root.querySelector('#settings-dnd');
  const answer = root.querySelector('#settings-answer');
  const intercom = root.querySelector('#settings-intercom');
  const showAvailability = () => {
    dnd.checked = availability.dnd();
    answer.value = availability.answerAfter() === null ? 'off' : String(availability.answerAfter());
    intercom.checked = availability.obeyIntercom();
  };
  dnd.addEventListener('change', () => availability.setDnd(dnd.checked));
  answer.addEventListener('change', () => availability.setAnswerAfter(answer.value === 'off' ? null : Number(answer.value)));
  intercom.addEventListener('change', () => availability.setObeyIntercom(intercom.checked));
  availability.subscribe(showAvailability);
  showAvailability();

  // Recording's switches, read by the recorder when a call is up and when a
  // recording starts or stops.
  const recordAll = root.querySelector('#settings-record-all');
  const recordTone = root.querySelector('#settings-record-tone');
  const showRecording = () => {
    recordAll.checked = recordingSettings.everyCall();
    recordTone.checked = recordingSettings.tone();
  };
  recordAll.addEventListener('change', () => recordingSettings.setEveryCall(recordAll.checked));
  recordTone.addEventListener('change', () => recordingSettings.setTone(recordTone.checked));
  recordingSettings.subscribe(showRecording);
  showRecording();

  // The window's switches go to the host; a refusal is shown and the
  // switches go back to what is kept.
  const keepRunning = root.querySelector('#settings-keep-running');
  const autostart = root.querySelector('#settings-autostart');
  const windowError = root.querySelector('#settings-window-error');
  const showWindowSettings = () => {
    const kept = windowSettings.current();
    keepRunning.checked = kept.keepRunning;
    autostart.checked = kept.startAtLogin;
  };
  async function applyWindowSettings() {
    windowError.classList.add('hidden');
    try {
      await windowSettings.change({ keepRunning: keepRunning.checked, startAtLogin: autostart.checked });
    } catch (e) {
      console.warn('[settings] window settings refused:', e);
      windowError.textContent = String(e);
      windowError.classList.remove('hidden');
      showWindowSettings();
    }
  }
  keepRunning.addEventListener('change', applyWindowSettings);
  autostart.addEventListener('change', applyWindowSettings);
  showWindowSettings();

  signOut.addEventListener('click', async () => {
    signOut.disabled = true;
    signOut.textContent = 'Signing out\u2026';
    await account.signOut();
    signOut.disabled = false;
    signOut.textContent = 'Sign Out';
    show('login');
  });

  root.querySelector('#settings-back').addEventListener('click', () => show('dialpad'));
  // The footer names the SIP library, which loads after the first screen.
  const showFooter = () => root.querySelector('.version-footer').replaceChildren(...footerLines().map((line) => el('div', { textContent: line })));
  showFooter();

  return {
    enter() {
      showFooter();
      devices.refresh();
      headsets.refresh();
    },
  };
}
