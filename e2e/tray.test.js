// The phone stays reachable with its window closed.  A tray on the private
// session bus (tray_watcher.py) records the phone's item, reads its tooltip,
// icon and menu, and clicks them as a user would; the phone runs on a private
// X display; a notification service records what the desktop is asked to
// show.  Closing the window hides it while a tray can bring it back and the
// page keeps the phone running, and a signed-in phone still takes calls then;
// without a tray, or with "keep running" off, closing quits.  A later launch
// shows the window again; --background starts with the window in the tray
// and the phone registers as ever; the page's "start at login" writes and
// removes the autostart entry.
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { APP, startApp, runToExit, makeHome, dataFolder } = require('../testkit/app/app');
const { VirtualDisplay } = require('../testkit/desktop/display');
const { startNotificationService } = require('../testkit/desktop/notifications');
const { startPhone } = require('../testkit/app/phone');
const { useRig } = require('../testkit/rig');
const { startTrayWatcher, iconLook } = require('../testkit/desktop/tray');
const { waitUntil } = require('../testkit/wait');

// Generous: a quit is at once, but a loaded machine is slow.
const QUIT_DEADLINE_MS = 20000;
const KEPT_RUNNING = 'Zirvex Phone keeps running in the tray.';

const shellRequest = (app, name, args) =>
  app.page.evaluate((n, a) => ZXHost.shell.request(n, a).then((value) => ({ value }), (error) => ({ error })), name, args);

describe('the tray', () => {
  // The tray and the notification service come first: the phone looks for a
  // tray once, as it starts.
  let display;
  let tray;
  let notices;
  before(async () => {
    display = await VirtualDisplay.start();
    notices = await startNotificationService();
    tray = await startTrayWatcher();
  });
  after(async () => {
    if (tray) await tray.stop();
    if (notices) await notices.stop();
    if (display) await display.stop();
  });

  const pid = (app) => app.child.pid;
  const isMapped = async (app) => (await display.window(pid(app))) !== null;
  const waitMapped = (app, mapped) =>
    waitUntil(async () => (await isMapped(app)) === mapped, { what: mapped ? 'the window on screen' : 'the window hidden' });
  // On screen and holding the keyboard focus (asked in that order: only a
  // window on screen can be asked for its focus).
  const waitActive = (app, what) => waitUntil(async () => (await isMapped(app)) && display.hasFocus(pid(app)), { what });
  const toolTip = async (item) => (await tray.properties(item)).ToolTip.title;
  const waitToolTip = (item, text) => waitUntil(async () => (await toolTip(item)) === text, { what: `the tooltip "${text}"` });

  // A fresh phone on the display, its item registered with the tray, its
  // page booted: the page has told the host its first status.
  async function startInTray({ env = {} } = {}) {
    const phone = await startPhone({ env: { ...display.env, ...env } });
    const { app } = phone;
    try {
      await waitUntil(async () => !(await phone.isHidden('#screen-login')), { what: 'the login screen' });
      return { app, phone, item: await tray.waitForItem(pid(app)) };
    } catch (e) {
      await app.stop('SIGKILL');
      throw e;
    }
  }

  describe('a signed-in phone', () => {
    const rig = useRig(() => ({ peers: ['1002'], env: display.env }));
    afterEach(() => rig.settle());

    test('the tray says it is registered; with the window closed it still takes a call, whose Accept shows the window', async () => {
      const { app } = rig.phone;
      const alice = rig.peers[1002];
      const item = await tray.waitForItem(pid(app));
      await waitToolTip(item, `Zirvex Phone — 1001@${rig.sip.domain} — Registered`);
      const look = { greyed: false, missedDot: false, dndMark: false, voicemailMark: false };
      assert.deepEqual(iconLook(await tray.properties(item)), look);

      await waitMapped(app, true);
      await display.closeWindow(pid(app));
      await waitMapped(app, false);
      const count = notices.notices.length;
      const callId = await alice.call('1001');
      const ringing = await notices.waitForNotice((n, i) => i >= count && n.summary === 'Incoming call', 'the incoming call\'s notification');
      notices.invoke(ringing.id, 'accept');
      await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
      await waitMapped(app, true);
      assert.equal(await rig.phone.registration(), 'ok');
    });

    test('started with --background, it signs in with the saved account and registers, the window in the tray until it is shown', async () => {
      const { home } = rig.phone;
      await rig.phone.stop();
      rig.phone = await startPhone({ sipServer: rig.sip, home, env: display.env, args: ['--background'] });
      const { app } = rig.phone;
      // Polled here: a page never shown runs no animation frames.
      await waitUntil(async () => (await rig.phone.registration()) === 'ok', { what: 'registered', timeoutMs: 15000 });
      const item = await tray.waitForItem(pid(app));
      // The first line: the call before may count as missed.
      const registered = `Zirvex Phone — 1001@${rig.sip.domain} — Registered`;
      await waitUntil(async () => (await toolTip(item)).split('\n')[0] === registered, { what: `the tooltip "${registered}"` });
      assert.equal(await isMapped(app), false);
      await tray.activate(item);
      await waitActive(app, 'the window shown and active');
    });
  });

  test('its tooltip and icon follow the page\'s status; a bad status is refused and changes nothing', async () => {
    const { app, item } = await startInTray();
    try {
      let shown = await tray.properties(item);
      assert.equal(shown.ToolTip.title, 'Zirvex Phone — Signed out');
      assert.equal(shown.Status, 'Active');
      assert.deepEqual(iconLook(shown), { greyed: true, missedDot: false, dndMark: false, voicemailMark: false });

      // status -> tooltip, icon
      const look = (greyed, missedDot, dndMark, voicemailMark = false) =>
        ({ greyed, missedDot, dndMark, voicemailMark });
      const cases = [
        [{ registration: 'ok', account: '1001@127.0.0.1', missed: 0, dnd: false },
          'Zirvex Phone — 1001@127.0.0.1 — Registered', look(false, false, false)],
        [{ registration: 'ok', account: '1001@127.0.0.1', missed: 3, dnd: true },
          'Zirvex Phone — 1001@127.0.0.1 — Registered\n3 missed calls\nDo not disturb', look(false, true, true)],
        [{ registration: 'progress', account: '1001@127.0.0.1', missed: 1, dnd: false },
          'Zirvex Phone — 1001@127.0.0.1 — Signing in\n1 missed call', look(true, true, false)],
        [{ registration: 'ok', account: '1001@127.0.0.1', missed: 0, dnd: false, voicemail: 2 },
          'Zirvex Phone — 1001@127.0.0.1 — Registered\n2 new voicemails', look(false, false, false, true)],
        [{ registration: 'failed', account: '1001@127.0.0.1', missed: 4, dnd: true, voicemail: 1 },
          'Zirvex Phone — 1001@127.0.0.1 — Sign-in failed\n4 missed calls\n1 new voicemail\nDo not disturb',
          look(true, true, true, true)],
        [{ registration: 'disconnected', account: '1001@127.0.0.1', missed: 0, dnd: true },
          'Zirvex Phone — 1001@127.0.0.1 — Offline\nDo not disturb', look(true, false, true)],
      ];
      for (const [status, tooltip, looks] of cases) {
        assert.deepEqual(await shellRequest(app, 'shell_status', status), { value: null });
        shown = await tray.properties(item);
        assert.equal(shown.ToolTip.title, tooltip);
        assert.deepEqual(iconLook(shown), looks, tooltip);
      }

      // request, arguments -> refusal
      const refused = [
        ['shell_status', { registration: 'registered', account: '', missed: 0, dnd: false },
          'invalid args `registration` for command `shell_status`: unknown variant `registered`, expected one of `none`, `progress`, `ok`, `failed`, `disconnected`'],
        ['shell_status', { registration: 'ok', account: '1001', missed: 0, dnd: false },
          'invalid args `account` for command `shell_status`: invalid value: string "1001", expected "extension@domain" or an empty string'],
        ['shell_status', { registration: 'ok', account: '', missed: 2.5, dnd: false },
          'invalid args `missed` for command `shell_status`: invalid type: floating point `2.5`, expected i64'],
        ['shell_status', { registration: 'ok', account: '', missed: 0, dnd: false, voicemail: -1 },
          'invalid args `voicemail` for command `shell_status`: invalid value: integer `-1`, expected 0 to 1000000'],
        ['shell_status', undefined,
          'invalid args `registration` for command `shell_status`: command shell_status missing required key registration'],
        ['cmd_get_history', {}, 'Command cmd_get_history not found'],
      ];
      for (const [name, args, error] of refused) assert.deepEqual(await shellRequest(app, name, args), { error });
      assert.equal(await toolTip(item), cases.at(-1)[1], 'the last good status still shows');
    } finally {
      await app.stop();
    }
  });

  test('a left click shows the window, brings it forward, and hides it when it is shown and active', async () => {
    const { app, item } = await startInTray();
    try {
      await waitMapped(app, true);
      await display.blur(pid(app));
      await tray.activate(item); // shown but not active: brought forward
      await waitActive(app, 'the window brought forward');
      await tray.activate(item);
      await waitMapped(app, false);
      await tray.activate(item);
      await waitActive(app, 'the window shown and active');
      assert.equal(app.child.exitCode, null);
    } finally {
      await app.stop();
    }
  });

  test('"Do not disturb" in the menu asks the page, and its mark follows the page\'s answer', async () => {
    const { app, phone, item } = await startInTray();
    try {
      await app.page.evaluate(() => {
        window.__shellActions = [];
        return ZXHost.event.listen('shell://action', (e) => window.__shellActions.push(e.payload));
      });
      const actions = () => app.page.evaluate(() => window.__shellActions);
      const dndMark = async () => (await tray.menu(item)).find((i) => i.label === 'Do not disturb').toggle_state;
      const menu = await tray.menu(item);
      assert.deepEqual(menu.filter((i) => i.type !== 'separator').map((i) => [i.label, i.toggle_type]), [
        ['Show Zirvex Phone', ''],
        ['Do not disturb', 'checkmark'],
        ['Quit', ''],
      ]);
      assert.equal(await dndMark(), 0);

      // on, then off: what the page is asked, and the mark and tooltip once it has answered
      const rounds = [
        [{ action: 'dnd', on: true }, 1, 'Zirvex Phone — Signed out\nDo not disturb'],
        [{ action: 'dnd', on: false }, 0, 'Zirvex Phone — Signed out'],
      ];
      for (const [asked, mark, tooltip] of rounds) {
        const before = (await actions()).length;
        await tray.click(item, 'Do not disturb');
        await waitUntil(async () => (await actions()).length > before, { what: 'the choice on shell://action' });
        assert.deepEqual((await actions()).slice(before), [asked]);
        await waitToolTip(item, tooltip);
        assert.equal(await dndMark(), mark);
        assert.equal(await phone.doNotDisturb(), asked.on);
      }
    } finally {
      await app.stop();
    }
  });

  test('"Quit" in the menu ends the phone with success', async () => {
    const { app, item } = await startInTray();
    try {
      app.browser.disconnect();
      await tray.click(item, 'Quit');
      assert.deepEqual(await app.ended(QUIT_DEADLINE_MS), { code: 0, signal: null });
    } finally {
      await app.stop('SIGKILL');
    }
  });

  test('closing the window keeps the phone running in the tray, with a notice the first time; a later launch shows it', async () => {
    const { app } = await startInTray();
    const keptRunning = () => notices.notices.filter((n) => n.summary === KEPT_RUNNING);
    try {
      const before = keptRunning().length;
      await waitMapped(app, true);
      await display.closeWindow(pid(app));
      await waitMapped(app, false);
      const notice = await notices.waitForNotice((n, i) => i >= before && n.summary === KEPT_RUNNING, 'the kept-running notice');
      assert.equal(notice.body, 'Quit it from the tray menu.');

      // A plain launch, then a link's, bring the hidden window back.
      for (const args of [[], ['tel:1002']]) {
        const later = await runToExit({ home: app.home, env: display.env, args });
        assert.equal(later.code, 0, later.stderr);
        await waitMapped(app, true);
        assert.equal(app.child.exitCode, null, 'still running');
        await display.closeWindow(pid(app));
        await waitMapped(app, false);
      }

      // Once the notification of a later message has arrived, a notice of the later closes would have too.
      const count = notices.notices.length;
      await app.page.evaluate(() => ZXHost.attention.request('message_received', { peer: '1002', text: 'probe', shown: false }));
      await notices.waitForNotice((n, i) => i >= count && n.summary === 'Message from 1002', 'the probe message');
      assert.equal(keptRunning().length - before, 1, 'one notice for three closes');
      assert.ok(fs.existsSync(path.join(dataFolder(app.home), 'tray-notice-shown')));
      assert.equal(app.child.exitCode, null);
    } finally {
      await app.stop();
    }
  });

  test('"start at login" writes and removes the autostart entry; a failure is answered and "keep running" still applies', async () => {
    const config = path.join(makeHome(), 'config');
    const entry = path.join(config, 'autostart', 'com.zirvex.phone.desktop');
    const { app } = await startInTray({ env: { XDG_CONFIG_HOME: config } });
    try {
      assert.deepEqual(await shellRequest(app, 'shell_settings', { keep_running: true, start_at_login: true }), { value: null });
      assert.match(fs.readFileSync(entry, 'utf8'), new RegExp(`^Exec=${APP.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} --background$`, 'm'));
      assert.deepEqual(await shellRequest(app, 'shell_settings', { keep_running: true, start_at_login: false }), { value: null });
      assert.equal(fs.existsSync(entry), false);

      fs.rmSync(path.dirname(entry), { recursive: true, force: true });
      fs.writeFileSync(path.dirname(entry), 'a file where the folder belongs');
      assert.deepEqual(await shellRequest(app, 'shell_settings', { keep_running: false, start_at_login: true }), {
        error: `cannot write the autostart entry ${entry}: Not a directory (os error 20)`,
      });
      assert.deepEqual(await shellRequest(app, 'shell_settings', { keep_running: 'no', start_at_login: false }), {
        error: 'invalid args `keep_running` for command `shell_settings`: invalid type: string "no", expected a boolean',
      });
      app.browser.disconnect();
      await waitMapped(app, true);
      await display.closeWindow(pid(app));
      assert.deepEqual(await app.ended(QUIT_DEADLINE_MS), { code: 0, signal: null });
    } finally {
      await app.stop('SIGKILL');
    }
  });

  test('without a tray, closing the window quits with success', async () => {
    await tray.stop();
    tray = null;
    const app = await startApp({ env: display.env });
    try {
      app.browser.disconnect();
      await waitMapped(app, true);
      await display.closeWindow(pid(app));
      assert.deepEqual(await app.ended(QUIT_DEADLINE_MS), { code: 0, signal: null });
    } finally {
      await app.stop('SIGKILL');
    }
  });
});
