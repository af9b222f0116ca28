// The host as the page meets it: window, page bundle and policy, command
// bridge, events, window modes, link and alert rules, deep links, start-up.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { APP, startApp, runToExit, makeHome, dataFolder } = require('../testkit/app/app');
const { waitUntil } = require('../testkit/wait');

// A stand-in for the system opener that records what it was asked to open,
// and the malloc setting it was started with (the web engine's is not for it).
function openerStandIn(home) {
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const log = path.join(home, 'opened.txt');
  const tunables = path.join(home, 'opener-tunables.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`
    + `printf '%s\\n' "\${GLIBC_TUNABLES-unset}" >> '${tunables}'\n`, { mode: 0o755 });
  return { PATH: `${bin}:${process.env.PATH}`, log, tunables };
}

describe('the running phone', () => {
  let app;
  let opener;
  before(async () => {
    const home = makeHome();
    opener = openerStandIn(home);
    app = await startApp({ home, env: { PATH: opener.PATH } });
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('window: title and inner size', async () => {
    const shape = await app.page.evaluate(() => ({
      title: document.title,
      width: window.innerWidth,
      height: window.innerHeight,
    }));
    assert.deepEqual(shape, { title: 'Zirvex Phone', width: 380, height: 680 });
  });

  test('policy: the hashed configuration script runs, an unhashed inline script is refused', async () => {
    const result = await app.page.evaluate(() => {
      const meta = document.head.firstElementChild;
      const violations = (window.__violations = []);
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const script = document.createElement('script');
      script.textContent = 'window.__injected = true;';
      document.head.appendChild(script);
      return {
        metaPolicy: meta.getAttribute('http-equiv') + ': ' + meta.getAttribute('content'),
        wss: window.ZX_WSS,
        stun: window.ZX_STUN,
        turn: window.ZX_TURN,
        injectedRan: window.__injected === true,
      };
    });
    // The refusal is reported by an event that follows it.
    result.violations = await app.page
      .waitForFunction(() => window.__violations.some((d) => d.startsWith('script-src')) && window.__violations, { timeout: 10000 })
      .then((handle) => handle.jsonValue());
    assert.equal(result.wss, 'wss://127.0.0.1:17443/ws');
    assert.deepEqual(result.stun, ['stun:127.0.0.1:19302']);
    assert.deepEqual(result.turn, ['turn:127.0.0.1:13478?transport=udp', 'turn:127.0.0.1:13478?transport=tcp',
      'turns:127.0.0.1:15349?transport=tcp']);
    assert.match(
      result.metaPolicy,
      /^Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline' 'sha256-[A-Za-z0-9+/]+=*' 'sha256-[A-Za-z0-9+/]+=*'; connect-src 'self' wss:\/\/127\.0\.0\.1:17443 stun:127\.0\.0\.1:19302 turn:127\.0\.0\.1:13478 turns:127\.0\.0\.1:15349; media-src 'self' blob: mediastream:$/,
    );
    assert.equal(result.injectedRan, false);
    assert.ok(result.violations.some((d) => d.startsWith('script-src')), JSON.stringify(result.violations));
  });

  test('relays: the TURN password reaches the page over the bridge, never in the start page', async () => {
    const password = fs.readFileSync(path.join(path.dirname(APP), 'deploy-test-certs', 'turn-password'), 'utf8').trim();
    const got = await app.page.evaluate(async () => {
      const markup = await new Promise((resolve) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', '/');
        xhr.onload = () => resolve(xhr.responseText);
        xhr.send();
      });
      return { markup, servers: await ZXHost.core.invoke('cmd_get_ice_servers') };
    });
    assert.ok(password.length >= 16);
    assert.ok(!got.markup.includes(password), 'the password is in the start page');
    assert.ok(!got.markup.includes('zirvex-test'), 'the TURN user is in the start page');
    assert.deepEqual(got.servers, {
      ice_servers: [
        { urls: ['stun:127.0.0.1:19302'] },
        { urls: ['turn:127.0.0.1:13478?transport=udp', 'turn:127.0.0.1:13478?transport=tcp',
          'turns:127.0.0.1:15349?transport=tcp'], username: 'zirvex-test', credential: password },
      ],
      refresh_in: null,
    });
  });

  test('page files: missing modules fall back to the start page as HTML', async () => {
    const got = await app.page.evaluate(async () => {
      const get = (url) =>
        new Promise((resolve) => {
          const xhr = new XMLHttpRequest();
          xhr.open('GET', url);
          xhr.onload = () => resolve({ type: xhr.getResponseHeader('content-type'), start: xhr.responseText.slice(0, 15) });
          xhr.send();
        });
      return { missing: await get('/js/i18n.js'), root: await get('/'), style: await get('/styles/app.css') };
    });
    assert.equal(got.missing.type, 'text/html');
    assert.equal(got.missing.start, '<!DOCTYPE html>');
    assert.equal(got.root.start, '<!DOCTYPE html>');
    assert.equal(got.style.type, 'text/css');
  });

  test('commands: results and the exact failure texts', async () => {
    const cases = [
      ['cmd_sync_system_contacts', undefined, { ok: [] }],
      ['cmd_sync_system_contacts', { any: 1 }, { ok: [] }],
      ['cmd_register', {}, { err: 'Command cmd_register not found' }],
      ['cmd_set_mini', { on: true }, { err: 'invalid args `mini` for command `cmd_set_mini`: command cmd_set_mini missing required key mini' }],
      ['cmd_set_mini', { mini: 'true' }, { err: 'invalid args `mini` for command `cmd_set_mini`: invalid type: string "true", expected a boolean' }],
      ['cmd_handle_token', { Token: 'x' }, { err: 'invalid args `token` for command `cmd_handle_token`: command cmd_handle_token missing required key token' }],
      ['cmd_log_call', { remote: '103', duration: 12.5, direction: 'out' }, { err: 'invalid args `duration` for command `cmd_log_call`: invalid type: floating point `12.5`, expected i64' }],
      ['cmd_log_call', { remote: '103', duration: 2 ** 64, direction: 'out' }, { err: 'invalid args `duration` for command `cmd_log_call`: invalid type: floating point `1.8446744073709552e+19`, expected i64' }],
      ['cmd_log_call', { remote: '103', duration: 7, direction: 'in', quality_avg: 'great', quality_worst: 'poor' },
        { err: 'invalid args `quality_avg` for command `cmd_log_call`: unknown variant `great`, expected one of '
          + '`good`, `fair`, `poor`' }],
      ['cmd_log_call', { remote: '103', duration: 7, direction: 'in', relayed: 'yes' },
        { err: 'invalid args `relayed` for command `cmd_log_call`: invalid type: string "yes", expected a boolean' }],
      ['cmd_log_call', { remote: '<b>103</b>', duration: 7, direction: 'in' }, { ok: null }],
    ];
    const replies = await app.page.evaluate(async (cases) => {
      const out = [];
      for (const [name, args] of cases) {
        try {
          out.push({ ok: await ZXHost.core.invoke(name, args) });
        } catch (e) {
          out.push({ err: e });
        }
      }
      return out;
    }, cases);
    assert.deepEqual(replies, cases.map((c) => c[2]));

    const history = await app.page.evaluate(() => ZXHost.core.invoke('cmd_get_history'));
    assert.equal(history.length, 1, 'refused calls stored nothing');
    assert.deepEqual(Object.keys(history[0]),
      ['id', 'remote', 'direction', 'duration', 'timestamp', 'quality_avg', 'quality_worst', 'recording', 'relayed']);
    assert.deepEqual([history[0].remote, history[0].quality_avg, history[0].quality_worst, history[0].recording,
      history[0].relayed], ['<b>103</b>', null, null, null, null]);
    assert.ok(Math.abs(history[0].timestamp - Date.now() / 1000) < 60, 'seconds, not milliseconds');
  });

  test('commands: slow and fast calls in flight together all complete', async () => {
    const order = await app.page.evaluate(async () => {
      const done = [];
      const track = (label, p) => p.then(() => done.push(label), () => done.push(label));
      await Promise.all([
        track('update-1', ZXHost.core.invoke('cmd_check_update')),
        track('update-2', ZXHost.core.invoke('cmd_check_update')),
        track('history', ZXHost.core.invoke('cmd_get_history')),
      ]);
      return done.sort();
    });
    assert.deepEqual(order, ['history', 'update-1', 'update-2']);
  });

  test('events: the publisher receives its own publication, after emit, in order', async () => {
    const got = await app.page.evaluate(async () => {
      // Events arrive in the order they were published: once a marker
      // published later has arrived, everything before it has too.
      const markers = [];
      await ZXHost.event.listen('test:marker', () => markers.shift()());
      const allDelivered = () => new Promise((resolve) => {
        markers.push(resolve);
        ZXHost.event.emit('test:marker', null);
      });
      const log = [];
      const unlisten = await ZXHost.event.listen('linphone:event', (e) => log.push(e));
      const first = ZXHost.event.emit('linphone:event', { type: 'CallState', state: 'running' });
      log.push('emitted');
      await first;
      await ZXHost.event.emit('linphone:event', { type: 'Second', n: [1, { a: null }] });
      await ZXHost.event.emit('other:channel', 'not for us');
      await allDelivered();
      unlisten();
      await ZXHost.event.emit('linphone:event', 'after unlisten');
      await allDelivered();
      let bad;
      try {
        await ZXHost.event.listen('bad channel!', () => {});
      } catch (e) {
        bad = e;
      }
      return { log, bad };
    });
    assert.equal(got.log[0], 'emitted');
    assert.equal(got.log.length, 3);
    const [, a, b] = got.log;
    assert.deepEqual(a, { event: 'linphone:event', id: a.id, payload: { type: 'CallState', state: 'running' } });
    assert.ok(Number.isInteger(a.id));
    assert.deepEqual(b.payload, { type: 'Second', n: [1, { a: null }] });
    assert.match(String(got.bad), /channel/);
  });

  test('window modes: mini size and back; always on top', async () => {
    const sizes = await app.page.evaluate(async () => {
      const resized = () => new Promise((r) => window.addEventListener('resize', r, { once: true }));
      const out = [];
      let next = resized();
      await ZXHost.core.invoke('cmd_set_mini', { mini: true });
      await next;
      out.push([innerWidth, innerHeight]);
      await ZXHost.core.invoke('cmd_set_always_on_top', { enabled: true });
      out.push([innerWidth, innerHeight]);
      next = resized();
      await ZXHost.core.invoke('cmd_set_mini', { mini: false });
      await next;
      out.push([innerWidth, innerHeight]);
      // Every resize from here on: the two calls below make none.
      const later = [];
      window.addEventListener('resize', () => later.push([innerWidth, innerHeight]));
      await ZXHost.core.invoke('cmd_set_always_on_top', { enabled: false });
      await ZXHost.core.invoke('cmd_set_mini', { mini: false });
      out.push([innerWidth, innerHeight]);
      // Resizes arrive in the order the host makes them: once the mini size
      // and the normal one have come, one from the calls above would have too.
      for (const mini of [true, false]) {
        next = resized();
        await ZXHost.core.invoke('cmd_set_mini', { mini });
        await next;
      }
      return { out, later };
    });
    assert.deepEqual(sizes.out, [[320, 420], [320, 420], [380, 680], [380, 680]]);
    assert.deepEqual(sizes.later, [[320, 420], [380, 680]]);
  });

  test('alert returns at once', async () => {
    const after = await app.page.evaluate(() => {
      window.alert('Hello from the page');
      return 'returned';
    });
    assert.equal(after, 'returned');
  });

  test('link rule: only qualifying links reach the system opener', async () => {
    await app.page.evaluate(() => {
      const area = document.createElement('div');
      area.id = 'links';
      area.innerHTML = `
        <a id="https" href="https://portal.example.com/one" target="_blank"><img id="img" alt="i" width="5" height="5"><span id="inner">x</span></a>
        <a id="mail" href="mailto:sales@example.com" target="_blank">m</a>
        <a id="same-window" href="https://portal.example.com/two">s</a>
        <a id="ftp" href="ftp://files.example.com/x" target="_blank">f</a>
        <a id="outer" href="https://portal.example.com/outer" target="_blank"></a>
        <a id="last" href="https://portal.example.com/last" target="_blank">l</a>`;
      // Built by hand: the HTML parser never nests links.
      const nested = document.createElement('a');
      nested.id = 'nested';
      nested.href = 'ftp://files.example.com/nested';
      nested.target = '_blank';
      nested.textContent = 'n';
      area.querySelector('#outer').appendChild(nested);
      document.body.appendChild(area);
    });
    // The last link is handed over after the host has decided on every
    // earlier click: by the time it is opened, a wrongly opened one has been too.
    for (const id of ['inner', 'mail', 'same-window', 'ftp', 'nested', 'last']) await app.page.click('#' + id);
    const expected = ['https://portal.example.com/last', 'https://portal.example.com/one', 'mailto:sales@example.com'];
    const opened = await waitUntil(() => {
      const lines = fs.existsSync(opener.log) ? fs.readFileSync(opener.log, 'utf8').split('\n').filter(Boolean) : [];
      return expected.every((address) => lines.includes(address)) && lines;
    }, { what: 'the opener to run' });
    assert.deepEqual(opened.sort(), expected);
    assert.deepEqual([...new Set(fs.readFileSync(opener.tunables, 'utf8').split('\n').filter(Boolean))], ['unset']);
    assert.equal(await app.page.evaluate(() => location.href), 'zxapp://phone/index.html');
  });

  test('deep links: a second launch hands its link over and exits', async () => {
    await app.page.evaluate(() => {
      window.__links = [];
      return ZXHost.event.listen('deep-link://new-url', (e) => window.__links.push(e.payload));
    });
    const second = await runToExit({ home: app.home, args: ['zirvex://call/1001'] });
    assert.equal(second.code, 0);
    await app.page.waitForFunction(() => window.__links.length > 0, { timeout: 10000 });
    const got = await app.page.evaluate(async () => ({ event: window.__links, current: await ZXHost.deepLink.getCurrent() }));
    assert.deepEqual(got, { event: [['zirvex://call/1001']], current: ['zirvex://call/1001'] });
  });
});

describe('start-up and end', () => {
  test('local storage survives a SIGTERM and the next start; the data folder is made owner-only', async () => {
    const home = makeHome();
    const data = dataFolder(home);
    fs.mkdirSync(data, { recursive: true });
    fs.chmodSync(data, 0o755);  // as an older build or a user left it
    let app = await startApp({ home });
    await app.page.evaluate(() => localStorage.setItem('zx_probe', 'kept'));
    assert.deepEqual(await app.stop('SIGTERM'), { code: 0, signal: null });
    app = await startApp({ home });
    assert.equal(await app.page.evaluate(() => localStorage.getItem('zx_probe')), 'kept');
    assert.deepEqual(await app.stop('SIGINT'), { code: 0, signal: null });
    assert.equal(fs.statSync(data).mode & 0o777, 0o700);
  });

  test('failures stop start-up with a message and a failure status', async () => {
    const blockedHome = makeHome();
    fs.writeFileSync(path.join(blockedHome, '.local'), 'a file where a folder belongs');
    const notADatabase = makeHome();
    fs.mkdirSync(dataFolder(notADatabase), { recursive: true });
    fs.writeFileSync(path.join(dataFolder(notADatabase), 'history.db'), 'x'.repeat(4096));
    const cases = [
      { name: 'no display', run: { env: { QT_QPA_PLATFORM: 'no-such-platform' } }, text: /^error while running Zirvex Phone: .*platform plugin/m },
      { name: 'data folder', run: { home: blockedHome }, text: /^error while running Zirvex Phone: Not a directory \(os error 20\)$/m },
      { name: 'history file', run: { home: notADatabase }, text: /^error while running Zirvex Phone: file is not a database$/m },
    ];
    for (const c of cases) {
      const result = await runToExit(c.run);
      assert.notEqual(result.code, 0, c.name);
      assert.match(result.stderr, c.text, c.name);
    }
  });

  test('logger: errors only by default, fallbacks at debug, unreadable parts warned', async () => {
    const fetchMissing = (app) =>
      app.page.evaluate(
        () => new Promise((r) => { const x = new XMLHttpRequest(); x.open('GET', '/js/i18n.js'); x.onload = r; x.send(); }),
      );
    let app = await startApp();
    await fetchMissing(app);
    await app.stop();
    assert.doesNotMatch(app.stderr, /\[bundle\]/);

    app = await startApp({ env: { ZX_LOG: 'error,bundle=debug,bogus', ZX_LOG_STYLE: 'never' } });
    await fetchMissing(app);
    await app.stop();
    assert.match(app.stderr, /\[warning\] ignoring unreadable ZX_LOG part 'bogus'/);
    const fallbacks = app.stderr.split('\n').filter((l) => l.includes('page file /js/i18n.js not found'));
    assert.equal(fallbacks.length, 3, app.stderr);
    assert.doesNotMatch(app.stderr, /\x1b\[/, 'no colour when told never');
  });
});
