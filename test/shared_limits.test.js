// The limits the page shares with the host hold the values the host's tests
// read from the same fixture (test/fixtures/shared-limits.json).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { MAX_VOICEMAILS } from '../ui/js/messages/voicemail.js';
import { MAX_SPOKEN } from '../ui/js/desktop/announcements.js';
import { SLEEP_UNREGISTER_MS } from '../ui/js/sip/agent.js';

const LIMITS = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, 'fixtures', 'shared-limits.json'), 'utf8'));

test('the page keeps the limits the host keeps', () => {
  assert.deepEqual(
    { voicemail: MAX_VOICEMAILS, announcement: MAX_SPOKEN, sleepWaitMs: SLEEP_UNREGISTER_MS },
    LIMITS);
});
