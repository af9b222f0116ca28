// The address book in the real app: a vCard file imported through the real
// file input, search by name and by number, the form's number rows up to the
// host's limit, names on the incoming screen, its notification, the history
// and the chats, a call from a contact with several numbers, a contact added
// from a history row, the dialpad's suggestions, a favourite's busy lamp
// (as the engine reports it) on its row, suggestion and form, an export
// imported into a fresh profile, a contacts file that is not a database, and
// the bridge answering while 50,000 contacts are imported.
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { useRig } = require('../testkit/rig');
const { withPhone, MARKUP_PROBE } = require('../testkit/app/phone');
const { makeHome, dataFolder } = require('../testkit/app/app');
const { VirtualDisplay } = require('../testkit/desktop/display');
const { startNotificationService } = require('../testkit/desktop/notifications');
const { waitUntil } = require('../testkit/wait');

// Three readable cards (one folded, CRLF and LF lines, escapes, markup in a
// name) and one that is not a card.
const BOOK = [
  'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Alice Example\r\nN:Example;Alice;;;\r\nTEL;TYPE=CELL:1002\r\nEND:VCARD\r\n',
  'BEGIN:VCARD\nVERSION:4.0\nFN:Bob Builder\\, Jr.\nTEL;TYPE=work;VALUE=uri:tel:+1-555-010-2000\nTEL;TYPE=home:10\n 03\nNOTE:semi\\;colon\nEND:VCARD\n',
  `BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë ${MARKUP_PROBE}\r\nTEL:555 0199\r\nEND:VCARD\r\n`,
  'BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n',
].join('');

const BOB = 'Bob Builder, Jr.';
const ZOE = `Zoë ${MARKUP_PROBE}`;

function writeFile(name, text) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zx-vcf-')), name);
  fs.writeFileSync(file, text);
  return file;
}

// The contacts as the host keeps them, without their ids, sorted by name.
const storedBook = async (phone) =>
  (await phone.storedContacts()).map(({ id, ...rest }) => rest).sort((a, b) => a.name.localeCompare(b.name));

async function openContacts(phone) {
  await phone.show('dialpad');
  await phone.click('#nav-contacts');
  await phone.waitForScreen('contacts');
}

async function importFile(phone, file) {
  await phone.chooseFile('#contacts-file', file);
  await waitUntil(async () => /^(Imported|Could not)/.test(await phone.getText('#contacts-status')), { what: 'the import to finish' });
  return phone.getText('#contacts-status');
}

// The rows' names as shown.
const rowNames = (phone) => phone.texts('#contacts-list .contact-row .contact-name');

const searchFor = (phone, text) => phone.setValue('#contacts-search', text);

describe('contacts', () => {
  let display;
  let service;
  before(async () => {
    display = await VirtualDisplay.start();
    service = await startNotificationService();
  });
  const rig = useRig(() => ({ peers: ['1002', '1003'], env: display.env }));
  after(async () => {
    if (service) await service.stop();
    if (display) await display.stop();
  });
  // Each case starts from the dialpad with no call.
  afterEach(async () => {
    await phone.show('dialpad');
    await rig.settle();
  });

  let phone;
  before(() => {
    ({ phone } = rig);
  });

  test('a vCard file through the file input: readable cards land, the rest are counted', async () => {
    await openContacts(phone);
    const empty = async () => /No contacts yet/.test(await phone.getText('#contacts-list'));
    await waitUntil(empty, { what: 'the empty book said' });
    assert.equal(await importFile(phone, writeFile('notes.vcf', 'just some notes\n')), 'Could not import notes.vcf: it holds no vCard');
    assert.equal(await importFile(phone, writeFile('book.vcf', BOOK)), 'Imported 3 contacts, skipped 1');
    await waitUntil(async () => (await rowNames(phone)).length === 3, { what: 'three rows' });
    assert.deepEqual(await rowNames(phone), ['Alice Example', BOB, ZOE]);
    const bob = (await storedBook(phone)).find((c) => c.name === BOB);
    assert.deepEqual(bob.numbers.map(({ label, dial }) => [label, dial]), [['work', '+15550102000'], ['home', '1003']]);
    assert.equal(bob.note, 'semi;colon');
    assert.equal(await phone.markupRan(), false, 'markup in a name stays text');
  });

  test('search by name and by number as the user types', async () => {
    await openContacts(phone);
    const cases = [
      ['ALI', ['Alice Example']],
      ['zoë', [ZOE]],
      ['010-20', [BOB]],
      ['0199', [ZOE]],
      ['nobody', []],
      ['', ['Alice Example', BOB, ZOE]],
    ];
    for (const [typed, names] of cases) {
      await searchFor(phone, typed);
      await waitUntil(async () => JSON.stringify(await rowNames(phone)) === JSON.stringify(names), { what: `the rows for "${typed}"` });
    }
  });

  test('the form offers number rows up to the host\'s limit, and no more', async () => {
    await openContacts(phone);
    await phone.click('#contacts-add');
    await phone.waitForElement('#contact-modal');
    const rows = () => phone.count('#contact-numbers .contact-number');
    for (let i = 0; i < 8; i++) await phone.click('#contact-add-number');
    await waitUntil(async () => (await rows()) === 8, { what: 'eight number rows' });
    await phone.page.evaluate(() => ZX.contacts('contacts_status', {})); // any click still on its way has landed
    assert.equal(await rows(), 8);
    await phone.click('#contact-cancel');
    await phone.waitForGone('#contact-modal');
  });

  test('a caller in the book: named on the incoming screen and its notification, then in the history and the chats', async () => {
    const alice = rig.peers[1002];
    await display.blur(phone.app.child.pid);
    const count = service.notices.length;
    const callId = await alice.call('1001', { displayName: 'A. Caller' });
    await phone.waitForScreen('incoming');
    await phone.waitForText('#incoming-name', 'Alice Example');
    assert.equal(await phone.getText('#incoming-number'), '1002');
    const shown = await service.waitForNotice((n, i) => i >= count && n.summary === 'Incoming call', 'the call notification');
    assert.equal(shown.body, 'Alice Example\n1002');
    await alice.hangup(callId);
    await service.waitForNotice((n, i) => i >= count && n.summary === 'Missed call from Alice Example', 'the missed-call notification');
    await display.focus(phone.app.child.pid);

    await phone.waitForScreen('dialpad');
    await phone.click('#nav-history');
    await phone.waitForScreen('history');
    await phone.waitForText('#history-list .history-item .history-number', 'Alice Example');
    assert.match(await phone.getText('#history-list .history-item .history-meta'), /^1002 · /);

    await alice.sendMessage('1001', 'hi');
    await phone.show('dialpad');
    await phone.click('#nav-chats');
    await phone.waitForText('#chats-list .chat-row[data-peer="1002"] .chat-peer', 'Alice Example');
    await phone.click('#chats-list .chat-row[data-peer="1002"]');
    await phone.waitForText('#thread-peer', 'Alice Example');
    assert.equal(await phone.getText('#thread-number'), '1002');
    assert.equal(await phone.isHidden('#thread-add-contact'), true);
    await phone.show('dialpad');
  });

  test('a contact with two numbers: Call asks which, and calls that one', async () => {
    const bobAtHome = rig.peers[1003];
    await openContacts(phone);
    await searchFor(phone, 'bob');
    await waitUntil(async () => (await rowNames(phone)).length === 1, { what: 'one row' });
    await phone.click('#contacts-list .contact-call');
    await phone.waitForElement('#contact-pick .contact-pick-number');
    assert.deepEqual(await phone.texts('#contact-pick .contact-pick-number'), ['work: +1-555-010-2000', 'home: 1003']);
    await phone.domClick('#contact-pick .contact-pick-number', 1);
    await bobAtHome.waitFor('newRTCSession', () => true, 15000);
    await phone.waitForScreen('call');
    await phone.waitForText('#call-name', BOB);
    assert.equal(await phone.getText('#call-number'), '1003');
  });

  test('an unknown number in the history is added to the book, and named at once', async () => {
    await phone.logCall('1004', 3, 'out');
    await phone.show('dialpad');
    await phone.click('#nav-history');
    await phone.waitForScreen('history');
    await phone.waitForElement('#history-list .history-add[data-add="1004"]');
    await phone.click('#history-list .history-add[data-add="1004"]');
    await phone.waitForElement('#contact-modal');
    assert.equal(await phone.getText('#contact-numbers .contact-number'), '1004');
    // The host's refusal is shown and the form stays.
    await phone.click('#contact-save');
    await phone.waitForText('#contact-error', 'A contact needs a name');
    await phone.fill('#contact-name', 'Dora Fourth');
    await phone.click('#contact-save');
    await phone.waitForGone('#contact-modal');
    await phone.waitForText('#history-list .history-item .history-number', 'Dora Fourth');
  });

  test('the dialpad suggests contacts whose numbers hold the digits; a click fills the number', async () => {
    await phone.show('dialpad');
    await phone.typeNumber('55501');
    await waitUntil(async () => (await phone.count('#dp-suggestions .dp-suggestion')) === 2, { what: 'two suggestions' });
    assert.deepEqual(await phone.texts('#dp-suggestions .dp-suggestion-name'), [BOB, ZOE]);
    await phone.click('#dp-suggestions .dp-suggestion');
    assert.equal(await phone.getText('#dp-number'), '+15550102000');
    await phone.open('dialpad', { number: '9' });
    await waitUntil(async () => (await phone.count('#dp-suggestions .dp-suggestion')) === 0, { what: 'no suggestion for one digit' });
  });

  test('a favourite\'s busy lamp, in shape and words, on its row, the dialpad\'s suggestion and its form', async () => {
    // Bob becomes a favourite: his numbers are watched from now on.
    await openContacts(phone);
    await searchFor(phone, 'bob');
    await waitUntil(async () => (await rowNames(phone)).length === 1, { what: 'Bob\'s row' });
    await phone.click('#contacts-list .contact-info');
    await phone.waitForElement('#contact-modal');
    await phone.click('#contact-favourite');
    await phone.click('#contact-save');
    await phone.waitForGone('#contact-modal');
    await searchFor(phone, '');
    const bobRow = '#contacts-list .contact-row:first-child';
    await waitUntil(async () => (await phone.lamps(bobRow)).length === 1, { what: 'a lamp on Bob\'s row' });
    // Unknown until the service's first answer, which says he is on no call
    // (1003 is an account of the service; his other number is none).
    await waitUntil(async () => (await phone.lamps(bobRow))[0].label === 'Free', { what: 'the service\'s answer' });
    assert.deepEqual(await phone.lamps('#contacts-list .contact-row:not(:first-child)'), [], 'no lamp for the others');

    // engine reports -> Bob's row (the busiest of his numbers)
    const lamp = (number, state) => phone.emitEngineEvent('BusyLamp', { number, state });
    const steps = [
      [['+1 555 010 2000', 'idle'], 'idle', 'Free'],
      [['1003', 'busy'], 'busy', 'On the phone'],
      [['1003', 'idle'], 'idle', 'Free'],
      [['sip:+15550102000@127.0.0.1', 'ringing'], 'ringing', 'Ringing'],
    ];
    const shapes = {};
    for (const [[number, state], shown, label] of steps) {
      await lamp(number, state);
      await waitUntil(async () => (await phone.lamps(bobRow))[0].state === shown, { what: `Bob's lamp ${shown}` });
      const [drawn] = await phone.lamps(bobRow);
      assert.equal(drawn.label, label);
      shapes[shown] = drawn.shape;
    }
    assert.notEqual(shapes.busy, shapes.idle, 'on the phone and free differ in shape, not only in colour');

    // The dialpad's suggestion of Bob's work number, not Zoë's.
    await phone.show('dialpad');
    await phone.typeNumber('55501');
    await waitUntil(async () => (await phone.count('#dp-suggestions .dp-suggestion')) === 2, { what: 'two suggestions' });
    assert.deepEqual((await phone.lamps('#dp-suggestions')).map((l) => l.label), ['Ringing']);
    await lamp('+15550102000', 'busy');
    const suggested = async () => (await phone.lamps('#dp-suggestions'))[0].label;
    await waitUntil(async () => (await suggested()) === 'On the phone', { what: 'the suggestion\'s lamp' });

    // The form: each saved number's own lamp.
    await openContacts(phone);
    await phone.click(`${bobRow} .contact-info`);
    await phone.waitForElement('#contact-modal');
    assert.deepEqual((await phone.lamps('#contact-numbers')).map((l) => l.label), ['On the phone', 'Free']);
    await lamp('1003', 'ringing');
    const home = async () => (await phone.lamps('#contact-numbers'))[1].label;
    await waitUntil(async () => (await home()) === 'Ringing', { what: 'the form\'s lamp' });
    await phone.click('#contact-cancel');
    await phone.waitForGone('#contact-modal');
  });

  test('an export imported into a fresh profile gives the same contacts', async () => {
    await openContacts(phone);
    await phone.click('#contacts-export');
    await waitUntil(async () => /^(Exported|Could not)/.test(await phone.getText('#contacts-status')), { what: 'the export' });
    const said = await phone.getText('#contacts-status');
    const match = /^Exported 4 contacts to (.+\.vcf)$/.exec(said);
    assert.ok(match, said);
    assert.ok(match[1].startsWith(path.join(phone.home, 'Downloads')), match[1]);
    const exported = match[1];
    const before = await storedBook(phone);

    await withPhone({ home: makeHome() }, async (fresh) => {
      await openContacts(fresh);
      assert.equal(await importFile(fresh, exported), 'Imported 4 contacts, skipped 0');
      assert.deepEqual(await storedBook(fresh), before);
    });
  });
});

test('a contacts file that is not a database is reported and kept; the phone runs on', async () => {
  const home = makeHome();
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  const junk = Buffer.from('these are not the contacts you are looking for\n'.repeat(40));
  fs.writeFileSync(path.join(folder, 'contacts.db'), junk);
  await withPhone({ home }, async (phone) => {
    await phone.show('dialpad');
    await phone.click('#nav-contacts');
    await phone.waitForScreen('contacts');
    await waitUntil(async () => /^Contacts are not available: /.test(await phone.getText('#contacts-status')), { what: 'the problem shown' });
    assert.equal(await phone.isDisabled('#contacts-add'), true);
  });
  assert.deepEqual(fs.readFileSync(path.join(folder, 'contacts.db')), junk);
});

// The import runs on a worker: the window's thread keeps answering the page.
test('bridge round trips keep flowing while 50,000 contacts are imported', async () => {
  await withPhone({ home: makeHome() }, async (phone) => {
    await phone.page.waitForFunction(() => window.ZX && window.ZXHost);
    const seen = await phone.page.evaluate(async (count) => {
      const changes = [];
      await ZX.listen('contacts://changed', (delivery) => changes.push(delivery.payload));
      const contacts = Array.from({ length: count }, (_, i) => ({
        name: `Person ${i}`, favourite: false, note: '', numbers: [{ label: 'mobile', number: `+1 555 ${1e6 + i}` }],
      }));
      let importing = true;
      const imported = ZX.contacts('contacts_import', { contacts }).finally(() => { importing = false; });
      let during = 0;
      while (importing) {
        await ZXHost.core.invoke('cmd_sync_system_contacts');
        if (importing) during++;
      }
      const answer = await imported;
      // The change, published from the worker, arrives before the answer.
      return { during, imported: answer.imported, refused: answer.refused.length, changes: [...changes],
        status: await ZX.contacts('contacts_status', {}) };
    }, 50000);
    assert.equal(seen.imported, 50000);
    assert.equal(seen.refused, 0);
    assert.equal(seen.status.count, 50000);
    assert.deepEqual(seen.changes, [{ change: 'imported' }]);
    // Run on the window's thread, the import answered every round trip after itself.
    assert.ok(seen.during >= 5, `round trips answered during the import: ${seen.during}`);
  });
});
