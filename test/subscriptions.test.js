// The engine's subscriptions: message waiting and busy lamps.  The bodies the
// server sends are read by pure rules (tables of good and bad bodies); the
// subscriptions themselves run in the engine as the page assembles it, on the
// real SIP library, against a SIP server scripted here behind the engine's
// WebSocket: what is subscribed and when, what is reported, what is tried
// again and what is not.
import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import JsSIP from 'jssip';
import { DOMParser } from '@xmldom/xmldom';
import { createEngine } from '../ui/js/sip/engine.js';
import { createConnections } from '../ui/js/sip/socket.js';
import { readMessageSummary, MAX_SUMMARY_LENGTH, MAX_MESSAGE_COUNT } from '../ui/js/sip/message-summary.js';
import { readDialogInfo, lampState, MAX_DIALOG_INFO_LENGTH } from '../ui/js/sip/dialog-info.js';
import { MWI_EXPIRES_S } from '../ui/js/sip/message-waiting.js';
import { MAX_LAMPS, LAMP_EXPIRES_S } from '../ui/js/sip/busy-lamps.js';
import { RETRY_MIN_MS, RETRY_MAX_MS } from '../ui/js/sip/subscription.js';

// The web view's DOMParser answers a document for any text; here a document,
// or null for text that is not well-formed, as js/engine.js makes it.
function parseXml(text) {
  try {
    return new DOMParser({ onError: (level, message) => { if (level !== 'warning') throw new Error(message); } })
      .parseFromString(text, 'application/xml');
  } catch (e) {
    return null;
  }
}

const SUMMARY = 'Messages-Waiting: yes\r\nMessage-Account: sip:*97@example.org\r\nVoice-Message: 2/8 (0/2)\r\n';

// A dialog-info document of `dialogs` ([id, state] pairs).
function dialogInfo(version, state, dialogs = [], { entity = 'sip:1002@example.org', identity = 'sip:1002@example.org' } = {}) {
  const body = dialogs.map(([id, s]) => `<dialog id="${id}" direction="initiator"><state>${s}</state>`
    + `<local><identity display="Bob">${identity}</identity></local></dialog>`).join('');
  return '<?xml version="1.0"?>\n<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" '
    + `version="${version}" state="${state}" entity="${entity}">${body}</dialog-info>`;
}

describe('message summaries', () => {
  test('read into new and old voice messages and the account', () => {
    const cases = [
      ['CRLF', SUMMARY, { new: 2, old: 8, account: 'sip:*97@example.org' }],
      ['LF', SUMMARY.replace(/\r\n/g, '\n'), { new: 2, old: 8, account: 'sip:*97@example.org' }],
      ['lower case, no urgent counts', 'messages-waiting: YES\nvoice-message: 3/0', { new: 3, old: 0, account: '' }],
      ['blanks inside', 'Messages-Waiting:no\r\nVoice-Message:  0 / 4 ( 0 / 1 )', { new: 0, old: 4, account: '' }],
      ['waiting, uncounted: one new', 'Messages-Waiting: yes\r\n', { new: 1, old: 0, account: '' }],
      ['nothing waiting, uncounted', 'Messages-Waiting: no', { new: 0, old: 0, account: '' }],
      ['other classes are not counted', 'Messages-Waiting: yes\r\nFax-Message: 4/4\r\nVoice-Message: 1/0',
        { new: 1, old: 0, account: '' }],
      ['the headers of single messages are not read',
        `\r\n${SUMMARY}\r\nTo: <sip:x@y>\r\nSubject: <script>alert(1)</script>\r\nVoice-Message: 9/9\r\n`,
        { new: 2, old: 8, account: 'sip:*97@example.org' }],
      ['a sips: account', 'Messages-Waiting: yes\nMessage-Account: sips:vm@example.org\nVoice-Message: 1/1',
        { new: 1, old: 1, account: 'sips:vm@example.org' }],
      ['markup for an account: none', 'Messages-Waiting: yes\nMessage-Account: sip:<img src=x onerror=alert(1)>\n'
        + 'Voice-Message: 1/0', { new: 1, old: 0, account: '' }],
      ['an account that is no SIP address: none', 'Messages-Waiting: yes\nMessage-Account: tel:+15550100\n'
        + 'Voice-Message: 1/0', { new: 1, old: 0, account: '' }],
      ['the largest count', `Messages-Waiting: yes\nVoice-Message: ${MAX_MESSAGE_COUNT}/0`,
        { new: MAX_MESSAGE_COUNT, old: 0, account: '' }],
    ];
    for (const [name, body, summary] of cases) assert.deepEqual(readMessageSummary(body), { summary }, name);
  });

  test('refused, never a count: what is no summary', () => {
    const cases = [
      ['no body', undefined],
      ['empty', ''],
      ['no Messages-Waiting', 'Voice-Message: 2/8'],
      ['neither yes nor no', 'Messages-Waiting: maybe\nVoice-Message: 2/8'],
      ['Messages-Waiting twice', 'Messages-Waiting: no\nMessages-Waiting: yes\nVoice-Message: 2/8'],
      ['a huge count', `Messages-Waiting: yes\nVoice-Message: ${MAX_MESSAGE_COUNT + 1}/0`],
      ['more digits than any count', 'Messages-Waiting: yes\nVoice-Message: 1/12345678901234567890'],
      ['a huge urgent count', 'Messages-Waiting: yes\nVoice-Message: 1/0 (1000000/0)'],
      ['a negative count', 'Messages-Waiting: yes\nVoice-Message: -1/0'],
      ['words for counts', 'Messages-Waiting: yes\nVoice-Message: two/eight'],
      ['a page', '<html><body>Messages-Waiting: yes</body></html>'],
      ['too long', `Messages-Waiting: yes\nVoice-Message: 1/0\nX-Pad: ${'x'.repeat(MAX_SUMMARY_LENGTH)}`],
    ];
    for (const [name, body] of cases) assert.ok(readMessageSummary(body).refused, name);
  });
});

describe('dialog states', () => {
  test('read into the dialogs and their states', () => {
    const cases = [
      ['one call up', dialogInfo(3, 'full', [['a', 'confirmed']]),
        { version: 3, full: true, dialogs: [{ id: 'a', state: 'confirmed' }] }],
      ['a partial change of two', dialogInfo(0, 'partial', [['a', 'Early'], ['b', 'terminated']]),
        { version: 0, full: false, dialogs: [{ id: 'a', state: 'early' }, { id: 'b', state: 'terminated' }] }],
      ['no dialogs', dialogInfo(7, 'full'), { version: 7, full: true, dialogs: [] }],
      ['a telephone identity', dialogInfo(1, 'full', [['a', 'trying']], { identity: 'tel:+15550100' }),
        { version: 1, full: true, dialogs: [{ id: 'a', state: 'trying' }] }],
    ];
    for (const [name, text, info] of cases) assert.deepEqual(readDialogInfo(text, parseXml), { info }, name);
  });

  test('refused: hostile or wrong documents', () => {
    const info = (attributes, inner = '') =>
      `<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" ${attributes}>${inner}</dialog-info>`;
    const cases = [
      ['no body', undefined],
      ['not XML', 'busy'],
      ['not well-formed', info('version="1" state="full"', '<dialog id="a"><state>confirmed</dialog>')],
      ['another document', '<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:1002@example.org"/>'],
      ['dialog-info without its namespace', '<dialog-info version="1" state="full"/>'],
      ['no version', info('state="full"')],
      ['a version that is no number', info('version="1e3" state="full"')],
      ['neither full nor partial', info('version="1" state="some"')],
      ['a dialog without an id', info('version="1" state="full"', '<dialog><state>confirmed</state></dialog>')],
      ['a dialog in no known state', dialogInfo(1, 'full', [['a', 'on fire']])],
      ['a dialog without a state', info('version="1" state="full"', '<dialog id="a"/>')],
      ['markup in an identity', dialogInfo(1, 'full', [['a', 'confirmed']], { identity: '&lt;img src=x onerror=alert(1)&gt;' })],
      ['an identity that is no address', dialogInfo(1, 'full', [['a', 'confirmed']], { identity: 'javascript:alert(1)' })],
      ['markup in a display name', dialogInfo(1, 'full', [['a', 'confirmed']]).replace('Bob', '&lt;b&gt;Bob&lt;/b&gt;')],
      ['markup in the entity', dialogInfo(1, 'full', [], { entity: 'sip:&lt;script&gt;@x' })],
      ['entities', `<!DOCTYPE d [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>${info('version="1" state="full"', '&b;')}`],
      ['huge', dialogInfo(1, 'full', [['a', 'confirmed']]).replace('<dialog ', `${' '.repeat(MAX_DIALOG_INFO_LENGTH)}<dialog `)],
    ];
    for (const [name, text] of cases) assert.ok(readDialogInfo(text, parseXml).refused, name);
  });

  test('a lamp: busy in any call up, else ringing while one is set up, else idle', () => {
    const cases = [
      [[], 'idle'], [['terminated'], 'idle'], [['trying'], 'ringing'], [['proceeding'], 'ringing'], [['early'], 'ringing'],
      [['early', 'confirmed'], 'busy'], [['confirmed', 'terminated'], 'busy'],
    ];
    for (const [states, lamp] of cases) assert.equal(lampState(states), lamp, states.join());
  });
});
