// The router: one screen visible at a time; each screen built once, the
// first time it is shown or opened (the start page's first at once), and
// opened with its parameters, also from a module that is still loading.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRouter } from '../ui/js/shell/router.js';

// Screen containers as the router meets them: a class list and what they hold.
function container(name) {
  const classes = new Set(name === 'login' ? [] : ['hidden']);
  return {
    name,
    classList: {
      contains: (c) => classes.has(c),
      toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)),
    },
    contains: (node) => node.screen === name,
  };
}

function page(names = ['login', 'dialpad', 'history']) {
  const containers = Object.fromEntries(names.map((name) => [name, container(name)]));
  const built = []; // [name, container]
  const entered = []; // [name, params]
  const screenModule = (name) => ({
    mount(root) {
      built.push([name, root.name]);
      return { enter: (params) => entered.push([name, params]) };
    },
  });
  const table = Object.fromEntries(names.map((name) => [name, () => screenModule(name)]));
  let focus = null;
  const router = createRouter({ container: (name) => containers[name] || null, focused: () => focus });
  return { router, table, built, entered, focusOn: (node) => { focus = node; }, visible: () => router.visibleScreen() };
}

test('only the first screen is built at start; each other once, when first shown or opened', () => {
  const p = page();
  p.router.use(p.table);
  assert.deepEqual(p.built, [['login', 'login']]);
  p.router.show('history');
  p.router.show('login');
  p.router.show('history');
  p.router.show('nowhere');
  assert.equal(p.visible(), 'history');
  p.router.open('dialpad', { number: '1002' }, { show: false });
  p.router.open('dialpad', { number: '1003' });
  assert.deepEqual(p.built, [['login', 'login'], ['history', 'history'], ['dialpad', 'dialpad']]);
  assert.deepEqual(p.entered, [['dialpad', { number: '1002' }], ['dialpad', { number: '1003' }]]);
  assert.equal(p.visible(), 'dialpad');
  assert.equal(p.router.built('history'), true);
});

test('a screen whose module still loads is built, then entered, when it arrives; once', async () => {
  const p = page();
  let arrive;
  const loading = new Promise((resolve) => { arrive = resolve; });
  let asked = 0;
  p.router.use({ ...p.table, history: () => { asked++; return loading; } });
  p.router.open('history', { from: 'nav' });
  p.router.open('history', { from: 'link' });
  assert.equal(p.visible(), 'history', 'shown at once');
  assert.deepEqual(p.built, [['login', 'login']]);
  arrive({
    mount(root) {
      p.built.push(['history', root.name]);
      return { enter: (params) => p.entered.push(['history', params]) };
    },
  });
  await loading;
  await null;
  assert.equal(asked, 1);
  assert.deepEqual(p.built, [['login', 'login'], ['history', 'history']]);
  assert.deepEqual(p.entered, [['history', { from: 'nav' }], ['history', { from: 'link' }]]);
});

test('a screen that fails to build leaves the others working; focus left in a hidden screen goes', () => {
  const p = page();
  const error = console.error;
  console.error = () => {};
  try {
    p.router.use({ ...p.table, history: () => ({ mount() { throw new Error('broken'); } }) });
    p.router.open('history');
  } finally {
    console.error = error;
  }
  assert.equal(p.visible(), 'history');
  let blurred = 0;
  p.focusOn({ screen: 'history', blur: () => blurred++ });
  p.router.show('dialpad');
  assert.equal(blurred, 1);
  p.focusOn({ screen: 'dialpad', blur: () => blurred++ });
  p.router.show('dialpad');
  assert.equal(blurred, 1);
});
