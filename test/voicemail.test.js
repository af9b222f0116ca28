// The mailbox: the count of new voicemail from the engine's reports, where
// the Voicemail button calls (the mailbox the last report named, else the
// deployment's number), and the desktop's notice when the count rises.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createVoicemail, voicemailText, MAX_VOICEMAILS } from '../ui/js/messages/voicemail.js';
import { watchVoicemail } from '../ui/js/desktop/attention.js';

const quietly = (fn) => {
  const warn = console.warn;
  console.warn = () => {};
  try {
    return fn();
  } finally {
    console.warn = warn;
  }
};

test('reports: a usable count is taken, anything else dropped and the count kept', () => {
  const box = createVoicemail();
  assert.equal(box.report({ new: 2, old: 5, account: 'sip:*97@pbx.example' }), true);
  assert.deepEqual([box.count(), box.old(), box.account()], [2, 5, 'sip:*97@pbx.example']);
  // payload -> taken
  const dropped = [null, {}, { new: -1 }, { new: 1.5 }, { new: '3' }, { new: MAX_VOICEMAILS + 1 }, { new: NaN }];
  for (const payload of dropped) assert.equal(quietly(() => box.report(payload)), false, JSON.stringify(payload));
  assert.equal(box.count(), 2);
  // A mailbox that is not a SIP address drops the whole report: the last good mailbox stays.
  for (const account of ['tel:+15550100', 'sip:a b@x', 'sip:"x"@y', `sip:${'9'.repeat(300)}@x`, 42, 'javascript:x']) {
    assert.equal(quietly(() => box.report({ new: 9, old: 1, account })), false, String(account));
    assert.deepEqual([box.count(), box.old(), box.account()], [2, 5, 'sip:*97@pbx.example'], String(account));
  }
  assert.equal(box.report({ new: 1, old: 'x', account: '' }), true, 'no mailbox named: the count is taken');
  assert.deepEqual([box.count(), box.old(), box.account()], [1, 0, '']);
  box.clear();
  assert.deepEqual([box.count(), box.old(), box.account()], [0, 0, '']);
});

test('the Voicemail button calls the mailbox last named, else the deployment\'s number, else nowhere', () => {
  // deployment's number, last report's mailbox, domain -> target
  const cases = [
    ['*97', 'sip:vm-1001@pbx.example', 'pbx.example', { address: 'sip:vm-1001@pbx.example', remote: 'vm-1001' }],
    ['*97', '', 'pbx.example', { address: 'sip:*97@pbx.example', remote: '*97' }],
    [' 8 000 ', '', 'pbx.example', { address: 'sip:8000@pbx.example', remote: '8000' }],
    ['sips:voicemail@vm.example', '', 'pbx.example', { address: 'sips:voicemail@vm.example', remote: 'voicemail' }],
    ['*97', '', '', null],
    ['', '', 'pbx.example', null],
    [undefined, '', 'pbx.example', null],
    ['no such; number', '', 'pbx.example', null],
  ];
  for (const [deployed, account, domain, target] of cases) {
    const box = createVoicemail({ deployed: () => deployed });
    box.report({ new: 1, old: 0, account });
    assert.deepEqual(box.target(domain), target, `${deployed} / ${account} / ${domain}`);
  }
  // A later report without a mailbox falls back to the deployment's number.
  const box = createVoicemail({ deployed: () => '*97' });
  box.report({ new: 1, old: 0, account: 'sip:vm@pbx.example' });
  box.report({ new: 1, old: 0, account: '' });
  assert.equal(box.target('pbx.example').address, 'sip:*97@pbx.example');
});

test('the desktop hears a rise once, nothing when the count falls or stays, and that none waits at 0', async () => {
  const box = createVoicemail();
  const told = [];
  let quiet = false;
  watchVoicemail({
    voicemail: box,
    attention: {
      voicemailWaiting: async (count) => told.push(['waiting', count]),
      voicemailHeard: async () => told.push(['heard']),
    },
    quiet: () => quiet,
  });
  const counts = [1, 1, 3, 2, 2, 0, 0, 2];
  for (const count of counts) box.report({ new: count, old: 0, account: '' });
  box.report({ new: 2, old: 0, account: 'sip:vm@pbx.example' }); // only the mailbox changed
  quiet = true;
  box.report({ new: 4, old: 0, account: '' }); // not to be disturbed
  quiet = false;
  box.clear(); // signed out
  assert.deepEqual(told, [['waiting', 1], ['waiting', 3], ['heard'], ['waiting', 2], ['heard']]);
  assert.deepEqual([1, 2, 1000000].map(voicemailText),
    ['1 new voicemail', '2 new voicemails', '1000000 new voicemails']);
});
