// The engine's pure rules, from the one module the engine itself imports.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { mapSessionState, offerProblem, incomingVerdict, intercomAnswerAfter, MAX_CALLS } from '../ui/js/engine.helpers.js';
import { buildAor } from '../ui/js/account/sip-address.js';

// Offers the web view can and cannot use; the end-to-end tests hold the same
// table against the web view itself.
const OFFERS = JSON.parse(readFileSync(new URL('./fixtures/offers.json', import.meta.url), 'utf8'));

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
    ['muted', 'outgoing', 'idle'], ['reinvite', 'outgoing', 'idle'], ['', 'incoming', 'idle'],
  ];
  for (const [event, direction, expected] of cases)
    assert.equal(mapSessionState(event, direction), expected, `${event}/${direction}`);
});

test('offerProblem: what the web view can use', () => {
  for (const { name, sdp, usable } of OFFERS) {
    const problem = offerProblem(sdp);
    assert.equal(problem === '', usable, `${name}: ${JSON.stringify(problem)}`);
  }
  // No body: a late offer, which our answer carries.
  for (const none of [undefined, null, '', '  \r\n']) assert.equal(offerProblem(none), '');
  // Nothing to talk over: refused, though the web view would take it.
  assert.equal(offerProblem('v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n'), 'no media section');
});

test('incomingVerdict: unusable before busy, busy at the limit or while not to be disturbed', () => {
  const good = OFFERS.find((o) => o.usable).sdp;
  const bad = OFFERS.find((o) => !o.usable).sdp;
  const cases = [
    [good, 0, false, 'ring'],
    [good, MAX_CALLS - 1, false, 'ring'],
    [good, MAX_CALLS, false, 'busy'],
    [good, MAX_CALLS + 1, false, 'busy'],
    ['', MAX_CALLS - 1, false, 'ring'],
    [bad, 0, false, 'unusable'],
    [bad, MAX_CALLS, false, 'unusable'],
    [good, 0, true, 'busy'],
    [bad, 0, true, 'unusable'],
  ];
  for (const [sdp, liveCalls, doNotDisturb, expected] of cases)
    assert.equal(incomingVerdict({ sdp, liveCalls, doNotDisturb }), expected, `${liveCalls} live, dnd ${doNotDisturb}`);
});

test('intercomAnswerAfter: what a caller asks for in Call-Info or Alert-Info, else null', () => {
  const cases = [
    [{ callInfo: ['<sip:pbx.example>;answer-after=0'] }, 0],
    [{ callInfo: ['<http://x/>;purpose=icon', '<sip:p>; Answer-After = 3'] }, 3],
    [{ alertInfo: ['<http://127.0.0.1/autoanswer>;info=alert-autoanswer'] }, 0],
    [{ callInfo: ['<sip:p>;answer-after=abc'] }, null],
    [{ callInfo: ['<sip:p>;purpose=info'], alertInfo: ['<http://x/ring.wav>'] }, null],
    [{}, null],
  ];
  for (const [headers, expected] of cases) assert.equal(intercomAnswerAfter(headers), expected, JSON.stringify(headers));
});
