// The account owner: the boot path (portal token, saved account, login),
// signing in (saved first, then registered), signing out, the registration
// state in the page's vocabulary, and the one domain every part of the page
// sees, across sign-out and sign-in to another domain.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAccount, pageState } from '../ui/js/account/account.js';

// A facade that records what it is asked, in order, and answers from `setup`.
function rig(setup = {}) {
  const log = [];
  const notes = [];
  const answer = (name, args) => {
    log.push([name, ...args]);
    const value = setup[name];
    return typeof value === 'function' ? value(...args) : Promise.resolve(value === undefined ? null : value);
  };
  const facade = new Proxy({}, { get: (_, name) => (...args) => answer(name, args) });
  const page = {};
  const account = createAccount({ facade, page, notify: (name, detail) => notes.push([name, detail]) });
  return { account, log, notes, page, calls: () => log.map(([name]) => name) };
}

const creds = (domain, extension = '1001', password = 'pw') => ({ domain, extension, password });

test('boot: a token first, else the saved account, else nothing', async () => {
  const cases = [
    ['a token', { handleToken: creds('portal.example') }, 'tok', true, 'portal.example', ['handleToken', 'register']],
    ['a token that fails', {
      handleToken: () => Promise.reject('portal down'), loadCredentials: creds('saved.example'),
    }, 'tok', true, 'saved.example', ['handleToken', 'loadCredentials', 'register']],
    ['an incomplete token answer', {
      handleToken: { domain: 'x', extension: '', password: 'p' }, loadCredentials: creds('saved.example'),
    }, 'tok', true, 'saved.example', ['handleToken', 'loadCredentials', 'register']],
    ['the saved account', { loadCredentials: creds('saved.example') }, null, true, 'saved.example', ['loadCredentials', 'register']],
    ['nothing saved', {}, null, false, '', ['loadCredentials']],
  ];
  for (const [name, setup, token, signedIn, domain, calls] of cases) {
    const r = rig(setup);
    const warn = console.warn;
    console.warn = () => {};
    try {
      assert.equal(await r.account.boot(token), signedIn, name);
    } finally {
      console.warn = warn;
    }
    assert.deepEqual(r.calls(), calls, name);
    assert.equal(r.account.domain(), domain, name);
    assert.equal(r.page._zxDomain ?? '', domain, `${name}: the page-wide domain`);
  }
});

test('a saved account whose registration cannot start is reported failed, for the login', async () => {
  const r = rig({ loadCredentials: creds('saved.example'), register: () => Promise.reject(new Error('the SIP library could not be loaded')) });
  const warn = console.warn;
  console.warn = () => {};
  try {
    assert.equal(await r.account.boot(null), true, 'the dialpad shows while it connects');
    assert.equal(r.account.state(), 'progress');
    await new Promise((resolve) => setImmediate(resolve));
  } finally {
    console.warn = warn;
  }
  assert.equal(r.account.state(), 'failed');
  assert.deepEqual(r.notes.at(-1)[1].raw, {
    state: 'failed', message: 'the SIP library could not be loaded', domain: 'saved.example', extension: '1001',
  });
});

test('sign-in: the connection asked first, then the save; registered once saved; a failed save registers nothing', async () => {
  let saved;
  const r = rig({ saveCredentials: () => new Promise((resolve) => { saved = resolve; }) });
  const signingIn = r.account.signIn('pbx.example', '1001', 'pw');
  await Promise.resolve();
  assert.deepEqual(r.calls(), ['connectAhead', 'saveCredentials'], 'nothing registered before the save answers');
  saved({ remembered: false });
  assert.deepEqual(await signingIn, { remembered: false });
  assert.deepEqual(r.log.at(-1), ['register', 'pbx.example', '1001', 'pw']);
  assert.equal(r.account.extension(), '1001');

  const failing = rig({ saveCredentials: () => Promise.reject('disk full') });
  await assert.rejects(failing.account.signIn('pbx.example', '1001', 'pw'), (e) => e === 'disk full');
  assert.deepEqual(failing.calls(), ['connectAhead', 'saveCredentials', 'dropAhead']);
  assert.equal(failing.account.domain(), '', 'nothing signed in');
});

test('registration reports in one vocabulary, each announced with what the engine said', () => {
  const r = rig();
  const seen = [];
  r.account.subscribe((state, raw) => seen.push([state, raw.message]));
  for (const state of ['progress', 'ok', 'disconnected', 'OK', 'failed', 'cleared', 'error', 'in_progress', 'registered', 'weird']) {
    r.account.report({ state, message: state });
  }
  assert.deepEqual(seen.map(([state]) => state), ['progress', 'ok', 'disconnected', 'ok', 'failed', 'none', 'failed', 'progress', 'ok', 'weird']);
  assert.deepEqual(r.notes[4], ['zx:registration', { state: 'failed', raw: { state: 'failed', message: 'failed' } }]);
  assert.deepEqual(r.account.lastReport(), { state: 'weird', message: 'weird' }, 'kept for a screen built later');
  assert.equal(pageState(undefined), '');
});

test('a failure while signed in: no longer signed in, the account still known for the login', async () => {
  const r = rig();
  await r.account.signIn('pbx.example', '1001', 'pw');
  r.account.report({ state: 'ok' });
  assert.equal(r.account.signedIn(), true);
  r.account.report({ state: 'disconnected' });
  assert.equal(r.account.signedIn(), true, 'offline is still signed in');
  r.account.report({ state: 'failed', status: 403 });
  assert.equal(r.account.signedIn(), false);
  assert.deepEqual([r.account.domain(), r.account.extension()], ['pbx.example', '1001']);
});

test('the domain after sign-out and a portal sign-in to another domain is the new one everywhere', async () => {
  const r = rig({ handleToken: creds('second.example', '2002') });
  const switched = [];
  r.account.switched((domain, extension) => switched.push([domain, extension]));
  await r.account.signIn('first.example', '1001', 'pw');
  r.account.report({ state: 'ok' });
  await r.account.signOut();
  assert.deepEqual(r.calls().slice(-2), ['clearCredentials', 'unregister']);
  r.account.report({ state: 'cleared' });
  assert.equal(r.account.domain(), '');
  assert.equal(r.page._zxDomain, '');
  assert.equal(r.account.signedIn(), false);
  assert.equal(await r.account.signInWithToken('tok'), true);
  assert.deepEqual([r.account.domain(), r.account.extension(), r.page._zxDomain], ['second.example', '2002', 'second.example']);
  // What belongs to an account (its voicemail, its lamps) hears of each change.
  assert.deepEqual(switched, [['first.example', '1001'], ['', ''], ['second.example', '2002']]);
});

test('a portal token can be asked about without saving what it stands for', async () => {
  const r = rig({ handleToken: creds('other.example', '3003') });
  assert.deepEqual(await r.account.exchange('tok', { save: false }), creds('other.example', '3003'));
  assert.deepEqual(r.log, [['handleToken', 'tok', { save: false }]]);
  assert.equal(r.account.domain(), '', 'nothing changes');
});

test('a domain in the login opens the connection early, unless it is empty or an account is signed in', async () => {
  const r = rig();
  r.account.prepare('  ');
  r.account.prepare('pbx.example');
  assert.deepEqual(r.calls(), ['connectEarly']);
  await r.account.signIn('pbx.example', '1001', 'pw');
  r.account.report({ state: 'ok', domain: 'pbx.example', extension: '1001' });
  r.log.length = 0;
  r.account.prepare('other.example');
  assert.deepEqual(r.calls(), []);
});
