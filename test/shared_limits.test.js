// The limits and the counted words the page shares with the host hold the
// values the host's tests read from the same fixtures
// (test/fixtures/shared-limits.json, test/fixtures/shared-words.json).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { MAX_VOICEMAILS } from '../ui/js/messages/voicemail.js';
import { MAX_SPOKEN } from '../ui/js/desktop/announcements.js';
import { SLEEP_UNREGISTER_MS } from '../ui/js/sip/agent.js';
import { voicemailText } from '../ui/js/messages/voicemail.js';
import { missedCallsText } from '../ui/js/calls/missed-calls-badge.js';

const fixture = (name) => JSON.parse(fs.readFileSync(path.join(import.meta.dirname, 'fixtures', name), 'utf8'));
const LIMITS = fixture('shared-limits.json');
const WORDS = fixture('shared-words.json');

test('the page keeps the limits the host keeps', () => {
  assert.deepEqual(
    { voicemail: MAX_VOICEMAILS, announcement: MAX_SPOKEN, sleepWaitMs: SLEEP_UNREGISTER_MS },
    LIMITS);
});

test('the page counts voicemail and missed calls in the host\'s words', () => {
  const counted = (words) => Object.fromEntries(['1', '2'].map((n) => [n, words(Number(n))]));
  assert.deepEqual({ newVoicemails: counted(voicemailText), missedCalls: counted(missedCallsText) }, WORDS);
});
