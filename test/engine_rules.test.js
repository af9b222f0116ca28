// The engine's two pure rules, and the check that the engine's own copies
// (a classic script) stay identical to the module's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { buildAor, mapSessionState } from '../ui/js/engine.helpers.js';

test('buildAor', () => {
  const cases = [
    ['103', 'pbx.example.com', 'sip:103@pbx.example.com'],
    [' 103 ', 'pbx.example.com', 'sip:103@pbx.example.com'],
    [103, 'd', 'sip:103@d'],
    ['sip:alice@elsewhere.net', 'd', 'sip:alice@elsewhere.net'],
    ['  sip:alice@elsewhere.net  ', 'd', 'sip:alice@elsewhere.net'],
    ['bob@host.example', 'd', 'sip:bob@host.example'],
    ['', 'd', 'sip:@d'],
    ['103', '', 'sip:103@'],
  ];
  for (const [input, domain, expected] of cases) assert.equal(buildAor(input, domain), expected, String(input));
});

test('mapSessionState', () => {
  const cases = [
    ['connecting', 'incoming', 'incoming'], ['connecting', 'outgoing', 'outgoing_init'],
    ['sending', 'incoming', 'outgoing_progress'], ['sending', 'outgoing', 'outgoing_progress'],
    ['progress', 'incoming', 'incoming'], ['progress', 'outgoing', 'outgoing_ringing'],
    ['accepted', 'incoming', 'running'], ['confirmed', 'outgoing', 'running'],
    ['hold', 'incoming', 'paused'], ['unhold', 'outgoing', 'running'],
    ['ended', 'incoming', 'released'], ['failed', 'outgoing', 'error'],
    ['reinvite', 'outgoing', 'idle'], ['', 'incoming', 'idle'],
  ];
  for (const [event, direction, expected] of cases)
    assert.equal(mapSessionState(event, direction), expected, `${event}/${direction}`);
});

// The text of `function name(...) {...}` in a source, braces balanced.
function functionText(source, name) {
  const start = source.indexOf(`function ${name}(`);
  assert.ok(start >= 0, `${name} not found`);
  let depth = 0;
  for (let i = source.indexOf('{', start); i < source.length; i++) {
    if (source[i] === '{') depth++;
    else if (source[i] === '}' && --depth === 0) return source.slice(start, i + 1);
  }
  throw new Error(`${name} is not closed`);
}

// Indentation differs between the two files; everything else must not.
const normalise = (text) => text.split('\n').map((line) => line.trim()).join('\n');

test("the engine's copies equal the module's", () => {
  const engine = readFileSync(new URL('../ui/js/engine.js', import.meta.url), 'utf8');
  const helpers = readFileSync(new URL('../ui/js/engine.helpers.js', import.meta.url), 'utf8');
  for (const name of ['buildAor', 'mapSessionState'])
    assert.equal(normalise(functionText(engine, name)), normalise(functionText(helpers, name)), name);
});
