// Links handed to the phone: the number a tel:, sip: or sips: link puts on the
// dialpad, the token of a zirvex: link, and what is ignored.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { readLink, dialableNumber } from '../ui/js/account/links.js';

// The dialable rule's table, which the host's match rule runs too (tests/phone_numbers_test.cpp).
const dialable = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, 'fixtures', 'dialable.json'), 'utf8'));

test('readLink: numbers, tokens and what carries nothing', () => {
  const cases = [
    // tel: the digits, "+", "*" and "#"; separators and parameters dropped
    ['tel:+1 (555) 010-2000', { number: '+15550102000' }],
    ['tel:+1%20(555)%20010-2000', { number: '+15550102000' }],
    ['TEL:555.0100;phone-context=example.com', { number: '5550100' }],
    ['tel:*21%23', { number: '*21#' }],
    ['tel://1002', { number: '1002' }],
    ['tel:1-800-FLOWERS', { ignored: 'nothing dialable in a tel: link' }],
    ['tel:12+34', { ignored: 'nothing dialable in a tel: link' }],
    ['tel:', { ignored: 'nothing dialable in a tel: link' }],
    ['tel:%E0%A4%A', { ignored: 'nothing dialable in a tel: link' }],
    // sip:/sips: the user part only, never the host or parameters
    ['sip:1002@127.0.0.1', { number: '1002' }],
    ['sips:alice.b@example.com;transport=tls', { number: 'alice.b' }],
    ['sip:+15550100;user=phone@gw.example.com', { number: '+15550100' }],
    ['sip:1002:secret@host', { number: '1002' }],
    ['sip:%2A97@host?subject=x', { number: '*97' }],
    ['sip:1002', { number: '1002' }],
    ['sip:@host', { ignored: 'nothing dialable in a sip: link' }],
    ['sip:a%40evil.example@host', { ignored: 'nothing dialable in a sip: link' }],
    ['sip:<b>1</b>@host', { ignored: 'nothing dialable in a sip: link' }],
    [`sip:${'1'.repeat(65)}@host`, { ignored: 'nothing dialable in a sip: link' }],
    // zirvex: the portal token, decoded
    ['zirvex:?token=abc', { token: 'abc' }],
    ['zirvex://login?x=1&token=a%20b', { token: 'a b' }],
    ['zirvex://call/1001', { ignored: 'a zirvex: link without a token' }],
    ['zirvex:?token=', { ignored: 'a zirvex: link without a token' }],
    // everything else
    ['https://example.com/?token=abc', { ignored: 'the scheme https: is not handled' }],
    ['1002', { ignored: 'not a link' }],
    ['', { ignored: 'not a link' }],
    [null, { ignored: 'not a link' }],
  ];
  for (const [link, expected] of cases) assert.deepEqual(readLink(link), expected, String(link));
});

test('dialableNumber: every row of the table shared with the host', () => {
  assert.ok(dialable.length > 40);
  for (const row of dialable) assert.equal(dialableNumber(row.input), row.dialable ? row.key : '', JSON.stringify(row));
  for (const nothing of [null, undefined]) assert.equal(dialableNumber(nothing), '');
});
