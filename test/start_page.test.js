// The start page's loading plan: one module, the bundle of the page's
// modules (built from js/page.js), and nothing else before the first screen
// (the engine loads the SIP library after it is painted).  The entry runs the
// engine, the facade and the shell before the screens, and reaches every
// module of the page, so that none is left out of the bundle, except the
// modules bundled on their own and loaded on demand, which it must not reach.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const ui = path.join(import.meta.dirname, '..', 'ui');
const page = fs.readFileSync(path.join(ui, 'index.html.in'), 'utf8');

const attributesOf = (tag) => Object.fromEntries([...tag.matchAll(/(\w+)(?:="([^"]*)")?/g)].slice(1).map((m) => [m[1], m[2] ?? '']));
const tags = (name) => [...page.matchAll(new RegExp(`<${name}\\b[^>]*>`, 'g'))].map((m) => attributesOf(m[0]));

// Relative imports of a module, as paths under ui/.
function importsOf(file) {
  const source = fs.readFileSync(path.join(ui, file), 'utf8');
  return [...source.matchAll(/^\s*import\b[^'"]*['"](\.{1,2}\/[^'"]+)['"]/gm)].map((m) => path.posix.join(path.posix.dirname(file), m[1]));
}

test('the start page loads one module, the page bundle, and not the SIP library', () => {
  const scripts = tags('script').filter((s) => 'src' in s);
  assert.deepEqual(scripts, [{ type: 'module', src: 'js/page.js' }]);
  assert.deepEqual(tags('link').filter((l) => l.rel === 'modulepreload'), [], 'nothing left to preload');
});

// Every module a module imports, itself included.
function reachedFrom(entry) {
  const reached = new Set();
  const pending = [entry];
  while (pending.length) {
    const file = pending.pop();
    if (reached.has(file)) continue;
    reached.add(file);
    pending.push(...importsOf(file));
  }
  return reached;
}

// Entries of their own bundles (cmake/page_bundle.cmake), each with the module
// that imports it by address when it is needed.
const ON_DEMAND = { 'js/contacts/vcard.js': 'js/contacts/vcard-loader.js' };

test('the entry runs the engine, the facade and the shell first, and reaches every module of the page', () => {
  assert.deepEqual(importsOf('js/page.js').slice(0, 3), ['js/engine.js', 'js/bridge.js', 'js/app.js']);
  const reached = reachedFrom('js/page.js');
  const onDemand = new Set(Object.keys(ON_DEMAND).flatMap((entry) => [...reachedFrom(entry)]));
  const modules = fs.readdirSync(path.join(ui, 'js'), { recursive: true })
    .filter((f) => f.endsWith('.js')).map((f) => path.posix.join('js', f.split(path.sep).join('/')));
  assert.deepEqual(modules.filter((m) => !reached.has(m) && !onDemand.has(m)).sort(), []);
});

test('a module loaded on demand stays out of the page bundle', () => {
  const reached = reachedFrom('js/page.js');
  for (const [entry, loader] of Object.entries(ON_DEMAND)) {
    assert.ok(!reached.has(entry), `${entry} is imported by the page, so the page bundle would hold it`);
    const source = fs.readFileSync(path.join(ui, loader), 'utf8');
    assert.ok(source.includes(`import(new URL('./${path.posix.relative(path.posix.dirname(loader), entry)}', import.meta.url)`),
      `${loader} loads ${entry} by address`);
  }
});
