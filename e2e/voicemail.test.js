// New voicemail in the real app, told as the engine tells it (MessageWaiting
// events sent into the page): the dialpad's badge, the tray's tooltip and
// mark (a recording tray on the private session bus), a desktop notification
// when the count rises and none when it falls (a recording notification
// service), whose action opens the dialpad; and the Voicemail button, which
// calls the mailbox the service named, else the deployment's number.
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { VirtualDisplay } = require('../testkit/desktop/display');
const { startNotificationService } = require('../testkit/desktop/notifications');
const { startTrayWatcher, iconLook } = require('../testkit/desktop/tray');
const { waitUntil } = require('../testkit/wait');

describe('voicemail', () => {
  // The tray and the notification service come first: the phone looks for a
  // tray once, as it starts.
  let display;
  let service;
  let tray;
  before(async () => {
    display = await VirtualDisplay.start();
    service = await startNotificationService();
    tray = await startTrayWatcher();
  });
  const rig = useRig(() => ({ peers: ['1002'], env: display.env }));
  after(async () => {
    if (tray) await tray.stop();
    if (service) await service.stop();
    if (display) await display.stop();
  });
  afterEach(() => rig.settle());

  let phone;
  before(() => {
    ({ phone } = rig);
  });

  const waiting = (count, account = '') => phone.emitEngineEvent('MessageWaiting', { new: count, old: 1, account });
  const voicemailNotices = (since) =>
    service.notices.slice(since).map((n) => n.summary).filter((summary) => /voicemail/.test(summary));

  test('badge, tooltip and tray mark follow the count; a notice when it rises, none when it falls', async () => {
    const item = await tray.waitForItem(phone.app.child.pid);
    const registered = `Zirvex Phone — 1001@${rig.sip.domain} — Registered`;
    const tooltip = async () => (await tray.properties(item)).ToolTip.title;
    await waitUntil(async () => (await tooltip()) === registered, { what: 'the tray registered' });
    assert.equal(await phone.voicemailBadge(), null);
    const since = service.notices.length;

    // count -> badge, tooltip, mark
    const steps = [
      [2, { count: '2', label: '2 new voicemails' }, `${registered}\n2 new voicemails`, true],
      [1, { count: '1', label: '1 new voicemail' }, `${registered}\n1 new voicemail`, true],
      [3, { count: '3', label: '3 new voicemails' }, `${registered}\n3 new voicemails`, true],
    ];
    for (const [count, badge, text, mark] of steps) {
      await waiting(count);
      await waitUntil(async () => (await tooltip()) === text, { what: `the tooltip "${text}"` });
      assert.deepEqual(await phone.voicemailBadge(), badge);
      const look = { greyed: false, missedDot: false, dndMark: false, voicemailMark: mark };
      assert.deepEqual(iconLook(await tray.properties(item)), look);
    }
    // The rise to 3 came after the fall to 1: had the fall been told, it would be here first.
    const risen = await service.waitForNotice((n, i) => i >= since && n.summary === '3 new voicemails', 'the notice');
    assert.deepEqual(voicemailNotices(since), ['2 new voicemails', '3 new voicemails']);
    assert.deepEqual(risen.actions, ['default', 'Show']);

    // Its action brings the dialpad (the service closes a notice acted on).
    await phone.show('history');
    service.invoke(risen.id, 'default');
    await phone.waitForScreen('dialpad');

    // Heard: no badge, no line, no mark, and the notice left withdrawn.
    await waiting(4);
    const left = await service.waitForNotice((n, i) => i >= since && n.summary === '4 new voicemails', 'the notice of 4');
    await waiting(0);
    await waitUntil(async () => (await tooltip()) === registered, { what: 'the tooltip without voicemail' });
    assert.equal(await phone.voicemailBadge(), null);
    assert.deepEqual(iconLook(await tray.properties(item)).voicemailMark, false);
    await service.waitForClosed(left.id);
  });

  test('the Voicemail button calls the mailbox named, else the deployment\'s number, else is not there', async () => {
    await phone.show('dialpad');
    // The test deployment names no number.
    await waiting(1);
    await phone.waitForHidden('#dp-voicemail-call', true);

    // number the button falls back on, mailbox named -> who is called
    const cases = [
      ['', `sip:1002@${rig.sip.domain}`],
      ['1002', ''],
    ];
    const alice = rig.peers[1002];
    for (const [number, mailbox] of cases) {
      await phone.useVoicemailNumber(number);
      await waiting(2, mailbox);
      await phone.waitForHidden('#dp-voicemail-call', false);
      // The badge and the button leave the dialpad whole within the window.
      for (const selector of ['#dp-voicemail-call', '#nav-settings']) {
        assert.equal((await phone.hitTarget(selector)).inside, true, `${selector} within the window`);
      }
      await phone.click('#dp-voicemail-call');
      const ringing = await alice.waitFor('newRTCSession', (e) => e.originator === 'remote', 15000);
      assert.equal(ringing.toDomain, rig.sip.domain);
      await phone.waitForCalls((list) => list.length === 1 && list[0].remote === '1002', 'the call to 1002');
      await rig.settle();
      await waiting(0);
    }
    await phone.useVoicemailNumber('');
    await waiting(1, '');
    await phone.waitForHidden('#dp-voicemail-call', true);
  });
});
