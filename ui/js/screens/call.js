// The active call screen and the incoming call screen.  Each call the screens
// hear of is logged once when it ends, with its direction and its whole
// connected time (across hold and resume).

const callRoot = document.getElementById('screen-call');
const incomingRoot = document.getElementById('screen-incoming');

const MUTE_ICON = '\u{1F507}';
const UNMUTE_ICON = '\u{1F508}';

function formatTimer(seconds) {
  const pad = (n) => String(n).padStart(2, '0');
  return pad(Math.floor(seconds / 60)) + ':' + pad(seconds % 60);
}

// Calls announced to the screens, by call id: remote, direction, when first
// connected, whether already logged.
const calls = new Map();

function callRecord(detail) {
  const id = detail.id || '';
  let record = calls.get(id);
  if (!record) {
    record = { remote: '', direction: 'out', connectedAt: null, logged: false };
    calls.set(id, record);
  }
  return record;
}

function connectedSeconds(record) {
  return record.connectedAt === null ? 0 : Math.floor((Date.now() - record.connectedAt) / 1000);
}

function logOnce(record) {
  if (!record || record.logged || !record.remote) return;
  record.logged = true;
  ZX.logCall(record.remote, connectedSeconds(record), record.direction).catch(() => {});
}

if (callRoot) {
  callRoot.innerHTML = `
    <div class="screen-header">
      <div class="screen-title">Active Call</div>
      <div id="call-state-badge" class="status-badge busy"><span class="status-dot"></span><span id="call-state-text">Connecting</span></div>
    </div>
    <div class="call-peer" style="display:flex;flex-direction:column;align-items:center;gap:14px;padding:28px 20px 16px;flex:1">
      <div id="call-avatar" class="caller-avatar">\u{1F464}</div>
      <div id="call-name" class="caller-name">\u2014</div>
      <div id="call-timer" class="call-timer">00:00</div>
    </div>
    <div class="call-actions">
      ${[
        ['call-mute', 'Mute', MUTE_ICON, 'Mute'],
        ['call-hold', 'Hold', '\u23F8\uFE0F', 'Hold'],
        ['call-dtmf-toggle', 'Keypad', '\u{1F50A}', 'Keypad'],
        ['call-transfer', 'Transfer', '\u21AA\uFE0F', 'Transfer'],
        ['call-video', 'Video', '\u{1F3A5}', 'Video'],
      ].map(([id, title, icon, label]) => `
        <div class="call-action-wrap">
          <button id="${id}" class="zx-btn zx-btn-muted zx-btn-circle" title="${title}">${icon}</button>
          <div class="call-action-label">${label}</div>
        </div>`).join('')}
    </div>
    <div id="transfer-panel" class="hidden" style="margin:8px 12px;padding:12px;background:rgba(0,0,0,0.18);border-radius:10px">
      <input id="transfer-target" placeholder="Target extension" autocomplete="off"
        style="width:100%;padding:10px;font-size:15px;border-radius:8px;border:1px solid rgba(255,255,255,0.18);background:rgba(255,255,255,0.04);text-align:center;color:inherit">
      <div style="display:flex;gap:8px;justify-content:center;margin-top:10px;flex-wrap:wrap">
        <button id="transfer-blind" class="zx-btn zx-btn-muted">Blind</button>
        <button id="transfer-consult" class="zx-btn zx-btn-muted">Consult</button>
        <button id="transfer-cancel" class="zx-btn zx-btn-muted">Cancel</button>
      </div>
    </div>
    <div id="consult-banner" class="hidden"
      style="margin:8px 12px;padding:10px 14px;background:rgba(255,200,80,0.12);border:1px solid rgba(255,200,80,0.32);border-radius:10px">
      <div style="display:flex;gap:10px;flex-wrap:wrap;align-items:center">
        <span style="color:#FFC850;flex:1;min-width:120px">Consult active</span>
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
    <div class="call-hangup-wrap">
      <button id="call-hangup" class="zx-btn zx-btn-red zx-btn-circle call-hangup-btn" title="Hang up">\u260F</button>
    </div>`;

  const $ = (id) => callRoot.querySelector('#' + id);
  const name = $('call-name');
  const timerDisplay = $('call-timer');
  const badge = $('call-state-badge');
  const badgeText = $('call-state-text');
  const muteButton = $('call-mute');
  const holdButton = $('call-hold');
  const keypadButton = $('call-dtmf-toggle');
  const videoButton = $('call-video');
  const panel = $('transfer-panel');
  const target = $('transfer-target');
  const banner = $('consult-banner');
  const dtmf = $('dtmf-panel');

  const ui = { shown: null, timer: null, muted: false, onHold: false, keypadOpen: false, videoOn: false };

  function tick() {
    const record = ui.shown && calls.get(ui.shown);
    timerDisplay.textContent = formatTimer(record ? connectedSeconds(record) : 0);
  }

  function stopTimer() {
    clearInterval(ui.timer);
    ui.timer = null;
  }

  function showCall(id) {
    ui.shown = id;
    tick();
    stopTimer();
    ui.timer = setInterval(tick, 500);
  }

  function setMuted(on) {
    ui.muted = on;
    muteButton.classList.toggle('active', on);
    muteButton.title = on ? 'Unmute' : 'Mute';
    muteButton.textContent = on ? UNMUTE_ICON : MUTE_ICON;
  }

  function setHold(on) {
    ui.onHold = on;
    holdButton.classList.toggle('active', on);
    holdButton.title = on ? 'Resume' : 'Hold';
  }

  function setKeypad(open) {
    ui.keypadOpen = open;
    dtmf.classList.toggle('open', open);
    keypadButton.classList.toggle('active', open);
  }

  function reset() {
    stopTimer();
    ui.shown = null;
    setMuted(false);
    setHold(false);
    setKeypad(false);
    panel.classList.add('hidden');
    banner.classList.add('hidden');
    timerDisplay.textContent = '00:00';
    name.textContent = '\u2014';
    badge.className = 'status-badge busy';
    badgeText.textContent = 'Connecting';
  }

  document.addEventListener('zx:call', (e) => {
    const detail = e.detail || {};
    if (detail.state === 'incoming') {
      const record = callRecord(detail);
      record.remote = detail.remote || '';
      record.direction = 'in';
    } else if (detail.state === 'connected') {
      const record = callRecord(detail);
      record.remote = detail.remote || '';
      // Resumes and re-reports keep the first connection's time.
      if (record.connectedAt === null) record.connectedAt = Date.now();
      name.textContent = detail.display || detail.remote || '\u2014';
      badge.className = 'status-badge ok';
      badgeText.textContent = 'Connected';
      if (ui.shown !== (detail.id || '')) {
        // Another call on screen: its own mute and hold state.
        setMuted(false);
        setHold(false);
      }
      showCall(detail.id || '');
    } else if (detail.state === 'released') {
      const id = detail.id || '';
      logOnce(calls.get(id));
      calls.delete(id);
      if (ui.shown === id || calls.size === 0) reset();
    }
  });

  muteButton.addEventListener('click', async () => {
    const on = !ui.muted;
    setMuted(on);
    try {
      await ZX.setMuted(on);
    } catch (e) {
      console.warn('[call] mute error:', e);
      setMuted(!on);
    }
  });

  holdButton.addEventListener('click', async () => {
    const on = !ui.onHold;
    setHold(on);
    try {
      await (on ? ZX.hold() : ZX.resume());
    } catch (e) {
      console.warn('[call] hold/resume error:', e);
      setHold(!on);
    }
  });

  keypadButton.addEventListener('click', () => setKeypad(!ui.keypadOpen));

  callRoot.querySelectorAll('.dtmf-key').forEach((key) =>
    key.addEventListener('click', async () => {
      try {
        await ZX.sendDtmf(key.dataset.digit);
      } catch (e) {
        console.warn('[call] sendDtmf error:', e);
      }
    }));

  $('call-transfer').addEventListener('click', () => {
    if (!panel.classList.contains('hidden')) {
      panel.classList.add('hidden');
      return;
    }
    target.value = '';
    panel.classList.remove('hidden');
    setTimeout(() => target.focus(), 30);
  });

  $('transfer-blind').addEventListener('click', async () => {
    const to = target.value.trim();
    if (!to) return;
    try {
      await ZX.transfer(to);
    } catch (e) {
      console.warn('blind transfer error', e);
    }
    panel.classList.add('hidden');
  });

  $('transfer-consult').addEventListener('click', async () => {
    const to = target.value.trim();
    if (!to) return;
    try {
      await ZX.startConsult(to);
      panel.classList.add('hidden');
      banner.classList.remove('hidden');
    } catch (e) {
      console.warn('consult start error', e);
    }
  });

  $('transfer-cancel').addEventListener('click', () => panel.classList.add('hidden'));

  $('consult-complete').addEventListener('click', async () => {
    try {
      await ZX.completeAttendedTransfer();
    } catch (e) {
      console.warn('consult complete error', e);
    }
    banner.classList.add('hidden');
  });

  $('consult-cancel').addEventListener('click', async () => {
    try {
      await ZX.cancelConsult();
    } catch (e) {
      console.warn('consult cancel error', e);
    }
    banner.classList.add('hidden');
  });

  videoButton.addEventListener('click', async () => {
    try {
      ui.videoOn = !!(await ZX.toggleVideo());
      videoButton.classList.toggle('active', ui.videoOn);
    } catch (e) {
      console.warn('video toggle error', e);
    }
  });

  $('call-hangup').addEventListener('click', async () => {
    stopTimer();
    logOnce(calls.get(ui.shown));
    try {
      await ZX.hangup();
    } catch (e) {
      console.warn('[call] hangup error:', e);
      ZXApp.show('dialpad');
    }
  });
}

if (incomingRoot) {
  incomingRoot.innerHTML = `
    <div style="display:flex;flex-direction:column;align-items:center;justify-content:center;flex:1;gap:20px;padding:40px 20px">
      <div id="incoming-avatar" class="caller-avatar large">\u{1F464}</div>
      <div id="incoming-name" class="caller-name">Unknown</div>
      <div class="caller-label" style="color:var(--zx-amber);font-weight:500;font-size:14px">\u{1F514} Incoming call</div>
    </div>
    <div class="incoming-actions" style="padding-bottom:40px">
      <div class="call-action-wrap">
        <button id="incoming-decline" class="zx-btn zx-btn-red zx-btn-circle" style="width:68px;height:68px;font-size:28px">\u2716</button>
        <div class="call-action-label">Decline</div>
      </div>
      <div class="call-action-wrap">
        <button id="incoming-accept" class="zx-btn zx-btn-green zx-btn-circle" style="width:68px;height:68px;font-size:24px">\u260F</button>
        <div class="call-action-label">Accept</div>
      </div>
    </div>`;

  const incomingName = incomingRoot.querySelector('#incoming-name');
  document.addEventListener('zx:call', (e) => {
    const detail = e.detail || {};
    if (detail.state === 'incoming') incomingName.textContent = detail.display || detail.remote || 'Unknown';
  });

  incomingRoot.querySelector('#incoming-accept').addEventListener('click', async () => {
    ZXApp.stopRingtone();
    ZXApp.noteAnswering();
    try {
      await ZX.accept();
    } catch (e) {
      console.warn('[incoming] accept error:', e);
    }
  });

  incomingRoot.querySelector('#incoming-decline').addEventListener('click', async () => {
    ZXApp.stopRingtone();
    try {
      await ZX.hangup();
    } catch (e) {
      console.warn('[incoming] hangup error:', e);
      ZXApp.show('dialpad');
    }
  });
}
