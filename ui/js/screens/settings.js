// The settings screen: microphone and speaker, the ringtone switch, do not
// disturb and automatic answer, the window's switches (keep running in the
// tray, start at login), sign-out.
// The chosen devices and the switch are kept in local storage and applied
// when the page starts, before any call.  The web view gives devices new ids
// at every start, so a device is remembered by id and name and found again
// by either.

import { el } from '../helpers.js';
import { loadPrefs, savePrefs } from '../prefs.js';
import { audioContext, setToneOutput, ringtoneEnabled, setRingtoneEnabled } from '../tones.js';
import { account, availability } from '../app.js';
import { defineScreen, show } from '../router.js';

const root = document.getElementById('screen-settings');

// The system's default device: choosing it forgets an earlier choice.
const DEFAULT_ID = 'default';

const remembered = (device) => (device && device.id !== DEFAULT_ID ? { id: String(device.id), name: String(device.name || '') } : undefined);

// The listed device a remembered choice stands for: same id, else same name.
function findDevice(devices, choice) {
  if (!choice || typeof choice !== 'object' || !choice.id) return null;
  return devices.find((d) => String(d.id) === choice.id) || (choice.name && devices.find((d) => d.name === choice.name)) || null;
}

const inputsOf = (devices) => devices.filter((d) => d.kind === 'input' || d.kind === 'both');
const outputsOf = (devices) => devices.filter((d) => d.kind === 'output' || d.kind === 'both');

// The tones sound through an audio element playing a stream of their audio
// graph, so that they can be sent to the chosen speaker.
let ringtoneSink = null;
async function routeRingtone(id) {
  if (!id) {
    setToneOutput(null);
    return;
  }
  try {
    if (!ringtoneSink) {
      const node = audioContext().createMediaStreamDestination();
      const element = document.createElement('audio');
      element.srcObject = node.stream;
      document.body.appendChild(element);
      ringtoneSink = { node, element };
    }
    await ringtoneSink.element.setSinkId(id);
    await ringtoneSink.element.play();
    setToneOutput(ringtoneSink.node);
  } catch (e) {
    console.warn('[settings] ringtone output error:', e);
    setToneOutput(null);
  }
}

// The devices in use; empty for the system's default.
const inUse = { input: '', output: '' };

async function applyInput(id) {
  try {
    await ZX.setInputDevice(id);
  } catch (e) {
    console.warn('[settings] setInputDevice error:', e);
    return false;
  }
  inUse.input = id;
  return true;
}

async function applyOutput(id) {
  try {
    await ZX.setOutputDevice(id);
  } catch (e) {
    console.warn('[settings] setOutputDevice error:', e);
    return false;
  }
  inUse.output = id;
  await routeRingtone(id);
  return true;
}

// Puts the remembered choices to use among `devices`: a remembered device
// that is missing (unplugged) gives way to the default until it is back,
// and stays remembered.  Answers the devices in use.
async function applyRemembered(devices) {
  const prefs = loadPrefs();
  const input = findDevice(inputsOf(devices), prefs.input);
  const output = findDevice(outputsOf(devices), prefs.output);
  const inputId = input ? String(input.id) : '';
  const outputId = output ? String(output.id) : '';
  if (inputId !== inUse.input) await applyInput(inputId);
  if (outputId !== inUse.output) await applyOutput(outputId);
  return { input, output };
}

function footerLines() {
  const version = window.ZX_VERSION ? ` v${window.ZX_VERSION}` : '';
  const sip = window.JsSIP || {};
  const library = [sip.name || 'JsSIP', sip.version].filter(Boolean).join(' ');
  return [`Zirvex Phone${version}`, `Built with ${library} (MIT)`];
}

if (root) {
  root.innerHTML = `
    <div class="screen-header">
      <button id="settings-back" class="zx-back-btn" title="Back">\u2190</button>
      <div class="screen-title">Settings</div>
      <div style="width:36px"></div>
    </div>
    <div class="settings-body">
      <div class="settings-section">
        <div class="settings-section-title">Audio</div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-mic">Microphone</label>
          <div class="settings-row-control"><select id="settings-mic" class="zx-select"></select></div>
        </div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-speaker">Speaker</label>
          <div class="settings-row-control"><select id="settings-speaker" class="zx-select"></select></div>
        </div>
      </div>
      <div class="zx-divider"></div>
      <div class="settings-section">
        <div class="settings-section-title">Notifications</div>
        <div class="settings-row">
          <label class="settings-row-label" for="settings-ringtone">Ringtone</label>
          <label class="zx-toggle"><input id="settings-ringtone" type="checkbox" checked><span class="zx-toggle-track"></span></label>
        </div>
      </div>
      <div class="zx-divider"></div>
      <div class="settings-section">
        <div class="settings-section-title">Calls</div>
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
        <div class="settings-section-title">Window</div>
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
        <div class="settings-section-title">Account</div>
        <div class="settings-row" style="justify-content:center">
          <button id="settings-signout" class="zx-btn zx-btn-red" style="width:100%;justify-content:center">Sign Out</button>
        </div>
      </div>
    </div>
    <div class="version-footer"></div>`;

  const mic = root.querySelector('#settings-mic');
  const speaker = root.querySelector('#settings-speaker');
  const ringtone = root.querySelector('#settings-ringtone');
  const signOut = root.querySelector('#settings-signout');


  const placeholder = (select, text) => select.replaceChildren(el('option', { value: '', textContent: text }));

  // Fills a list; the device in use shows as chosen, else the first.
  function fill(select, devices, emptyText, current) {
    if (devices.length === 0) {
      placeholder(select, emptyText);
      return;
    }
    select.replaceChildren(...devices.map((d) => el('option', { value: String(d.id), textContent: String(d.name || d.id) })));
    select.value = String((current || devices[0]).id);
  }

  let listed = [];
  let latest = 0;
  async function loadDevices() {
    const ticket = ++latest;
    placeholder(mic, 'Loading\u2026');
    placeholder(speaker, 'Loading\u2026');
    let devices;
    try {
      devices = (await ZX.listAudioDevices()) || [];
    } catch (e) {
      console.warn('[settings] listAudioDevices error:', e);
      if (ticket !== latest) return;
      placeholder(mic, 'Failed to load devices');
      placeholder(speaker, 'Failed to load devices');
      return;
    }
    if (ticket !== latest) return;
    listed = Array.isArray(devices) ? devices.filter((d) => d && typeof d === 'object') : [];
    const current = await applyRemembered(listed);
    if (ticket !== latest) return;
    fill(mic, inputsOf(listed), 'No microphones found', current.input);
    fill(speaker, outputsOf(listed), 'No speakers found', current.output);
  }

  const deviceFor = (id) => listed.find((d) => String(d.id) === id);

  mic.addEventListener('change', async () => {
    const id = mic.value;
    if (id && (await applyInput(id))) savePrefs({ input: remembered(deviceFor(id)) });
  });
  speaker.addEventListener('change', async () => {
    const id = speaker.value;
    if (id && (await applyOutput(id))) savePrefs({ output: remembered(deviceFor(id)) });
  });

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

  // The window's switches go to the host, which keeps the autostart entry.
  const keepRunning = root.querySelector('#settings-keep-running');
  const autostart = root.querySelector('#settings-autostart');
  const windowError = root.querySelector('#settings-window-error');
  async function applyWindowSettings() {
    windowError.classList.add('hidden');
    try {
      await ZX.shell.settings(keepRunning.checked, autostart.checked);
      savePrefs({ keepRunning: keepRunning.checked, startAtLogin: autostart.checked });
    } catch (e) {
      console.warn('[settings] window settings refused:', e);
      windowError.textContent = String(e);
      windowError.classList.remove('hidden');
      const kept = loadPrefs();
      keepRunning.checked = kept.keepRunning !== false;
      autostart.checked = kept.startAtLogin === true;
    }
  }
  keepRunning.addEventListener('change', applyWindowSettings);
  autostart.addEventListener('change', applyWindowSettings);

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
  defineScreen('settings', {
    enter() {
      showFooter();
      loadDevices();
    },
  });

  placeholder(mic, 'Loading\u2026');
  placeholder(speaker, 'Loading\u2026');

  // What was chosen at an earlier start, before any call.  Finding a
  // remembered device needs the device list, which opens the microphone for
  // a moment; without a remembered device nothing is listed.
  const prefs = loadPrefs();
  ringtone.checked = ringtoneEnabled();
  keepRunning.checked = prefs.keepRunning !== false;
  autostart.checked = prefs.startAtLogin === true;
  ZX.shell.settings(keepRunning.checked, autostart.checked).catch((e) => console.warn('[settings] window settings refused:', e));
  if (prefs.input || prefs.output) {
    ZX.listAudioDevices()
      .then((devices) => applyRemembered(Array.isArray(devices) ? devices.filter((d) => d && typeof d === 'object') : []))
      .catch((e) => console.warn('[settings] listAudioDevices error:', e));
  }
}
