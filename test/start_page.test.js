// The start page's loading plan: nothing but the page's modules before the
// first screen (the engine loads the SIP library after it is painted), and
// every module that a page module imports is preloaded, so that the whole
// module graph is fetched at once.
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

test('the start page holds only modules: the SIP library waits for the first screen', () => {
  const scripts = tags('script').filter((s) => 'src' in s);
  assert.ok(scripts.length > 0);
  assert.ok(scripts.every((s) => s.type === 'module'), 'every script is a module');
  assert.ok(!scripts.some((s) => s.src.includes('jssip')), 'the engine loads the library after the first paint');
});

test('exactly the imported modules are preloaded', () => {
  const entries = tags('script').filter((s) => s.type === 'module').map((s) => s.src);
  const imported = new Set();
  const pending = [...entries];
  while (pending.length) {
    for (const dependency of importsOf(pending.pop())) {
      if (entries.includes(dependency) || imported.has(dependency)) continue;
      imported.add(dependency);
      pending.push(dependency);
    }
  }
  const preloaded = tags('link').filter((l) => l.rel === 'modulepreload').map((l) => l.href);
  assert.deepEqual([...preloaded].sort(), [...imported].sort());
});
