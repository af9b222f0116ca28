// The Debian package on this machine: installed with apt, its files where
// launchers and software centres look, the installed program started from its
// desktop entry showing the start page under a virtual display, zirvex: links
// reaching it, and removal leaving nothing behind.  ZX_PACKAGE names the .deb
// (scripts/package.sh makes it); the machine is left as it was found.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { waitUntil } = require('../testkit/wait');
const { VirtualDisplay } = require('../testkit/desktop/display');

const PACKAGE = process.env.ZX_PACKAGE;
const APP_ID = 'com.zirvex.phone';
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];
const PAGE_BACKGROUND = '#0d0e1a';
// The design's accent (ui/styles/tokens.css --zx-accent).
const ACCENT = '#5b5ff0';
const LOCK = '/run/lock/zirvex-phone-package-test.lock';

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options });
  if (result.error) throw result.error;
  return { status: result.status, output: `${result.stdout}${result.stderr}`, stdout: result.stdout };
}

const apt = (...args) => run('apt-get', ['-y', '-o', 'DPkg::Lock::Timeout=600', ...args], {
  env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
});

// 'ii' when installed; '' or 'un' when dpkg has nothing of it.
const installed = () => run('dpkg-query', ['-W', '-f=${db:Status-Abbrev}', 'zirvex-phone']).stdout.trim();
const gone = (state) => state === '' || state === 'un';

// One package test on this machine at a time: other checkouts may run theirs.
function machineLock() {
  return new Promise((resolve, reject) => {
    const holder = spawn('flock', [LOCK, '-c', 'echo locked; exec cat'], { stdio: ['pipe', 'pipe', 'inherit'] });
    holder.once('error', reject);
    holder.stdout.once('data', () => resolve(() => holder.stdin.end()));
  });
}

// The environment of a user's session: a fresh home, no configuration of ours.
function sessionEnv(home, extra = {}) {
  const env = { ...process.env, HOME: home, ...extra };
  for (const name of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_DIRS', 'XDG_CURRENT_DESKTOP', 'ZX_LOG',
    'QT_QPA_PLATFORM', 'QTWEBENGINE_CHROMIUM_FLAGS', 'ZX_APP']) delete env[name];
  return env;
}

const handlerOf = (type, home) =>
  run('xdg-mime', ['query', 'default', type], { env: sessionEnv(home) }).stdout.trim();

function pngSize(file) {
  const png = fs.readFileSync(file);
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

const skip = (!PACKAGE && 'ZX_PACKAGE names no package (bash scripts/package.sh makes one)') ||
  (process.getuid() !== 0 && 'installing a package needs root');

describe('the Debian package', { skip }, () => {
  let unlock;
  let home;
  let contents; // every path the package holds
  let existedBefore; // which of them existed before the install
  let weInstalled = false;

  before(async () => {
    unlock = await machineLock();
    assert.ok(gone(installed()), 'zirvex-phone is installed here: remove it to run this test');
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'zx-package-home-'));
    contents = run('dpkg-deb', ['-c', PACKAGE]).stdout.trim().split('\n')
      .map((line) => line.split(/\s+/).pop().replace(/^\./, '').replace(/\/$/, ''))
      .filter(Boolean);
    existedBefore = new Map(contents.map((p) => [p, fs.existsSync(p)]));
  });

  after(async () => {
    if (weInstalled && !gone(installed())) apt('purge', 'zirvex-phone');
    if (home) fs.rmSync(home, { recursive: true, force: true });
    if (unlock) unlock();
  });

  test('control: library dependencies computed from the binary, plus what it runs', () => {
    const field = (name) => run('dpkg-deb', ['-f', PACKAGE, name]).stdout.trim();
    assert.equal(field('Package'), 'zirvex-phone');
    const depends = field('Depends');
    for (const name of ['libqt6webenginecore6 (>=', 'libc6 (>=', 'libpulse0 (>=', 'libqt6webenginecore6-bin',
      'qt6-qpa-plugins', 'xdg-utils', 'desktop-file-utils']) {
      assert.ok(depends.includes(name), `Depends lacks ${name}: ${depends}`);
    }
    assert.match(field('Recommends'), /gnome-keyring/);
  });

  test('apt installs it from the file, with nothing to fetch', () => {
    const result = apt('install', '--no-install-recommends', path.resolve(PACKAGE));
    weInstalled = true;
    assert.equal(result.status, 0, result.output);
    assert.equal(installed(), 'ii');
  });

  test('the installed files: program, desktop entry, metadata, icons at their sizes', () => {
    const files = run('dpkg', ['-L', 'zirvex-phone']).stdout.trim().split('\n')
      .filter((p) => fs.statSync(p).isFile()).sort();
    const icon = (size) => `/usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`;
    assert.deepEqual(files, [
      '/usr/bin/zirvex-phone',
      '/usr/lib/udev/rules.d/70-zirvex-phone-headsets.rules',
      '/usr/lib/udev/zirvex-phone-hid-telephony',
      `/usr/share/applications/${APP_ID}.desktop`,
      ...ICON_SIZES.map(icon),
      `/usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
      `/usr/share/metainfo/${APP_ID}.metainfo.xml`,
    ].sort());
    for (const size of ICON_SIZES) assert.deepEqual(pngSize(icon(size)), [size, size], icon(size));
    // The headsets' rule runs its program from udev's own folder.
    const rule = fs.readFileSync('/usr/lib/udev/rules.d/70-zirvex-phone-headsets.rules', 'utf8');
    const program = /PROGRAM="([^ "]+)/.exec(rule)[1];
    assert.ok(files.includes(`/usr/lib/udev/${program}`), `the rule's program ${program} is installed`);
    assert.match(rule, /SUBSYSTEM=="hidraw".*TAG\+="uaccess"/);
  });

  test('the program holds no manifest token: the package was built without one', () => {
    const binary = fs.readFileSync('/usr/bin/zirvex-phone');
    assert.ok(binary.includes('/update.json'), 'the manifest address is not where this test looks');
    assert.ok(!binary.includes('/update.json?token='), 'a manifest token is compiled in');
    const canary = process.env.ZX_TOKEN_CANARY;
    if (canary) assert.ok(!binary.includes(canary), 'the token of an earlier configuration is compiled in');
  });

  test('the desktop database makes it the handler of zirvex: links', () => {
    assert.equal(handlerOf('x-scheme-handler/zirvex', home), `${APP_ID}.desktop`);
  });

  test('started from its desktop entry, it shows the start page; links reach it; SIGTERM ends it cleanly', async () => {
    const entry = fs.readFileSync(`/usr/share/applications/${APP_ID}.desktop`, 'utf8');
    const [command] = /^Exec=(.*)$/m.exec(entry)[1].split(' ');
    const display = await VirtualDisplay.start();
    // The web engine's sandbox cannot run as root.
    const env = sessionEnv(home, { DISPLAY: display.name, QTWEBENGINE_DISABLE_SANDBOX: '1' });
    const phone = spawn(command, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    phone.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => phone.once('exit', (code, signal) => resolve({ code, signal })));
    try {
      const window = await waitUntil(async () => {
        const shown = await display.window(phone.pid);
        if (!shown || shown.title !== 'Zirvex Phone') return null;
        const share = (colour) => (shown.colours[colour] || 0) / (shown.width * shown.height);
        // The login screen: the page's background, and the accent of its Connect button.
        return share(PAGE_BACKGROUND) > 0.4 && share(ACCENT) > 0.002 ? shown : null;
      }, { what: `the start page (stderr: ${stderr})`, timeoutMs: 60000, intervalMs: 250 });
      assert.deepEqual([window.width, window.height], [380, 680]);
      // A square first icon: its width and height.
      assert.ok(window.icon && window.icon[0] === window.icon[1], `the window has no icon: ${window.icon}`);
      // Launchers match the window to the entry (and so to its icon) by class.
      const windowClass = /StartupWMClass=(.*)/.exec(entry)[1];
      assert.equal(window.class[1], windowClass);

      const opened = run('xdg-open', ['zirvex:open?from=package-test'], { env, timeout: 30000 });
      assert.equal(opened.status, 0, opened.output);
      assert.equal((await display.windowPids('Zirvex Phone')).length, 1, 'a link started a second phone');

      phone.kill('SIGTERM');
      assert.deepEqual(await exited, { code: 0, signal: null }, stderr);
    } finally {
      if (phone.exitCode === null && phone.signalCode === null) phone.kill('SIGKILL');
      await display.stop();
    }
  });

  test('apt removes it and nothing is left', () => {
    const result = apt('purge', 'zirvex-phone');
    assert.equal(result.status, 0, result.output);
    assert.ok(gone(installed()), installed());
    const left = contents.filter((p) => !existedBefore.get(p) && fs.existsSync(p));
    assert.deepEqual(left, []);
    assert.equal(handlerOf('x-scheme-handler/zirvex', home), '');
    const cache = '/usr/share/applications/mimeinfo.cache';
    if (fs.existsSync(cache)) assert.ok(!fs.readFileSync(cache, 'utf8').includes(APP_ID));
  });
});
