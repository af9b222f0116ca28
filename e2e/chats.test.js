// Chats in the real app against a real SIP server and a real peer: messages
// both ways, unread counts (the open thread not counted, "99+"), the new-chat
// dialog, markup shown literally, the sent / not sent marks, the search
// across all messages, and the headers' buttons sized to their content.
'use strict';

const { test, describe, before } = require('node:test');
const assert = require('node:assert/strict');
const { useRig, ACCOUNTS } = require('../testkit/rig');
const { withPhone, MARKUP_PROBE } = require('../testkit/app/phone');
const { waitUntil } = require('../testkit/wait');
const { floodMessages } = require('../testkit/sip/message_flood');

// Senders of the floods: accounts of their own, so each is a new peer.
const FLOOD = Array.from({ length: 260 }, (_, i) => ({ user: `f${i + 1}`, password: `pw-f${i + 1}` }));

describe('chats', () => {
  const rig = useRig({
    peers: ['1002', '1003'],
    accounts: { ...ACCOUNTS, ...Object.fromEntries(FLOOD.map((f) => [f.user, f.password])) },
  });
  let server;
  let phone;
  let peer;
  let other;

  before(() => {
    ({ phone, sip: server } = rig);
    peer = rig.peers[1002];
    other = rig.peers[1003];
  });

  async function openChats() {
    await phone.show('dialpad');
    await phone.click('#nav-chats');
    await phone.waitForScreen('chats');
  }

  async function openDialogAndType(text) {
    await phone.click('#chats-new');
    await phone.waitForFocus('#newchat-target');
    assert.equal(await phone.getText('#newchat-target'), '');
    await phone.type(text);
  }

  test('no conversations, then the new-chat dialog', async () => {
    await openChats();
    assert.equal(await phone.isHidden('#chats-empty'), false);
    assert.match(await phone.getText('#chats-empty'), /No conversations\s*Tap \+ to start one\./);

    // Cancel closes; the next opening starts with an empty field.
    await openDialogAndType('ignored');
    await phone.click('#newchat-cancel');
    assert.equal(await phone.isHidden('#newchat-modal'), true);

    // A blank target keeps the dialog open.
    await openDialogAndType('   ');
    await phone.click('#newchat-open');
    assert.equal(await phone.isHidden('#newchat-modal'), false);
    assert.equal(await phone.getVisibleScreen(), 'chats');

    // Enter opens the thread for a peer whose name holds markup.
    await phone.fill('#newchat-target', ' <b>x</b> ');
    await phone.press('Enter');
    await phone.waitForScreen('chat-thread');
    assert.equal(await phone.isHidden('#newchat-modal'), true);
    assert.equal(await phone.getText('#thread-peer'), '<b>x</b>');
    await phone.waitForFocus('#thread-input');

    await phone.click('#thread-back');
    await phone.waitForScreen('chats');
    assert.equal(await phone.isHidden('#chats-empty'), true);
    assert.deepEqual(await phone.chatRows(), [
      { peer: '<b>x</b>', data: '<b>x</b>', avatar: 'BX', last: '\u2014', time: 'now', unread: null },
    ]);
    assert.equal(await phone.count('#screen-chats b'), 0);
  });

  test('header and composer buttons keep their own width; title and field take the rest', async () => {
    const widths = async (ids) => Object.fromEntries(await Promise.all(ids.map(async (id) => [id, await phone.width(`#${id}`)])));
    await openChats();
    const list = await widths(['chats-back', 'chats-new']);
    const listTitle = await phone.width('#screen-chats .screen-title');
    await phone.click('#chats-list .chat-row');
    await phone.waitForScreen('chat-thread');
    const thread = await widths(['thread-back', 'thread-add-contact', 'thread-call', 'thread-send', 'thread-peer', 'thread-input']);
    for (const [id, width] of Object.entries({ ...list, ...thread })) {
      if (id === 'thread-peer' || id === 'thread-input') continue;
      assert.ok(width > 20 && width < 60, `${id} is ${width} px wide`);
    }
    // The thread's header also offers "Add to contacts" for a peer not in the book.
    for (const [what, width, least] of [['chats title', listTitle, 220], ['thread title', thread['thread-peer'], 180], ['composer field', thread['thread-input'], 220]])
      assert.ok(width > least, `${what} is ${width} px wide`);
    await phone.click('#thread-back');
  });

  test('a message both ways; the open thread counts nothing unread', async () => {
    await openChats();
    await openDialogAndType('1002');
    await phone.click('#newchat-open');
    await phone.waitForScreen('chat-thread');

    const mine = 'hello <i>peer</i> & "friends"';
    await phone.fill('#thread-input', `  ${mine}  `);
    await phone.click('#thread-send');
    const received = await peer.waitFor('newMessage', (e) => e.from === '1001', 15000);
    assert.equal(received.body, mine);
    assert.equal(await phone.getText('#thread-input'), '');
    await phone.waitForElement('#thread-messages .bubble.mine .bubble-status[data-status="sent"]', 15000);

    const reply = `reply ${MARKUP_PROBE}`;
    assert.equal((await peer.sendMessage('1001', reply)).ok, true);
    await waitUntil(async () => (await phone.count('#thread-messages .bubble.theirs')) === 1, { what: 'the reply shown', timeoutMs: 15000 });
    assert.deepEqual(await phone.threadBubbles(), [
      { side: 'mine', text: mine, status: 'sent' },
      { side: 'theirs', text: reply, status: null },
    ]);
    assert.deepEqual(
      { hit: await phone.markupRan(), elements: await phone.count('#thread-messages i, #thread-messages img') },
      { hit: false, elements: 0 },
    );

    await phone.click('#thread-back');
    await phone.waitForScreen('chats');
    const [top] = await phone.chatRows();
    assert.deepEqual(top, { peer: '1002', data: '1002', avatar: '10', last: reply, time: 'now', unread: null });
  });

  test('unread counts on the list: counted, moved to the top, shown as 99+ beyond 99', async () => {
    await openChats();
    const unreadOf = async (who) => ((await phone.chatRows()).find((r) => r.peer === who) || {}).unread;
    const waitUnread = (who, label) =>
      waitUntil(async () => (await phone.chatRows()).some((r) => r.data === who && r.unread === label), {
        what: `${label} unread from ${who}`,
        timeoutMs: 15000,
      });

    await other.sendMessage('1001', 'first from 1003');
    await waitUnread('1003', '1');
    await other.sendMessage('1001', 'second from 1003');
    await waitUnread('1003', '2');
    assert.equal((await phone.chatRows())[0].peer, '1003');

    await peer.sendMessage('1001', 'back to the top');
    await waitUnread('1002', '1');
    assert.deepEqual((await phone.chatRows()).map((r) => r.peer).slice(0, 2), ['1002', '1003']);

    // 97 more make 99, shown as they are; the hundredth is "99+".
    for (let i = 3; i <= 99; i++) await other.sendMessage('1001', `message ${i} from 1003`);
    await waitUnread('1003', '99');
    await other.sendMessage('1001', 'hundredth');
    await waitUnread('1003', '99+');

    // Opening the conversation clears its count.
    await phone.click('#chats-list .chat-row[data-peer="1003"]');
    await phone.waitForScreen('chat-thread');
    await phone.click('#thread-back');
    await phone.waitForScreen('chats');
    assert.equal(await unreadOf('1003'), null);
    assert.equal(await unreadOf('1002'), '1');
  });

  test('the search finds conversations by any message, by contact name and by peer; emptied, the list is back', async () => {
    await openChats();
    const all = (await phone.chatRows()).length;
    const saved = await phone.page.evaluate(() => ZXHost.contacts.request('contacts_save', {
      contact: { name: 'Grace Hopper', favourite: false, note: '', numbers: [{ label: 'mobile', number: '1003' }] },
    }));
    const found = (what) => waitUntil(async () => {
      const rows = (await phone.chatRows()).map((r) => [r.data, r.last]);
      return JSON.stringify(rows) === JSON.stringify(what) && rows;
    }, { what: `found ${JSON.stringify(what)}` });
    try {
      const cases = [
        ['HUNDREDTH', [['1003', 'hundredth']], 'an older message\'s text, in any case'],
        ['first from', [['1003', 'first from 1003']], 'the first message of a long conversation'],
        ['grace', [['1003', 'hundredth']], 'a contact\'s name'],
        ['<b>', [['<b>x</b>', '\u2014']], 'a peer, markup taken literally'],
      ];
      for (const [query, rows, why] of cases) {
        await phone.fill('#chats-search', query);
        await found(rows).catch((e) => assert.fail(`${why}: ${e.message}`));
        assert.equal(await phone.isHidden('#chats-no-match'), true, why);
      }
      await phone.fill('#chats-search', 'nobody wrote this');
      await waitUntil(async () => !(await phone.isHidden('#chats-no-match')), { what: '"No messages found"' });
      assert.equal(await phone.getText('#chats-no-match'), 'No messages found');
      assert.equal((await phone.chatRows()).length, 0);
      assert.equal(await phone.isHidden('#chats-empty'), true, 'not "No conversations"');

      // Emptied as a user does: everything selected, then deleted.
      await phone.page.click('#chats-search', { clickCount: 3 });
      await phone.press('Backspace');
      await waitUntil(async () => (await phone.chatRows()).length === all, { what: 'every conversation listed again' });
      assert.equal(await phone.isHidden('#chats-no-match'), true);
    } finally {
      await phone.page.evaluate((id) => ZXHost.contacts.request('contacts_delete', { id }), saved.id);
    }
  });

  test('a message the network or the library refuses is marked not sent, and stays marked', async () => {
    const cases = [
      { peer: '1999', why: 'no such account: the network answers 404' },
      { peer: 'two words', why: 'no address the library can parse: refused before sending' },
    ];
    for (const { peer: target, why } of cases) {
      await openChats();
      await openDialogAndType(target);
      await phone.press('Enter');
      await phone.waitForScreen('chat-thread');
      await phone.fill('#thread-input', 'anyone there?');
      await phone.press('Enter');
      await phone.waitForElement('#thread-messages .bubble.mine.failed .bubble-status[data-status="failed"]', 15000);

      await phone.click('#thread-back');
      await phone.click(`#chats-list .chat-row[data-peer="${target}"]`);
      await phone.waitForScreen('chat-thread');
      assert.deepEqual(await phone.threadBubbles(), [{ side: 'mine', text: 'anyone there?', status: 'failed' }], why);
      await phone.click('#thread-back');
    }
  });

  test('a flood from new peers: every message answered 200 is kept and listed, a page of rows at a time', async () => {
    await openChats();
    const before = (await phone.chatRows()).length;
    const senders = FLOOD.slice(0, 250).map((f) => ({ ...f, text: `flood <b>${f.user}</b>` }));
    const results = await floodMessages({ server, to: '1001', senders, rate: 100 });
    assert.deepEqual(results.filter((r) => r.status !== 200), [], 'every sender answered 200');

    // The newest rows first, 200 of them until the list is scrolled down.
    await waitUntil(async () => (await phone.chatRows()).some((r) => r.peer === 'f250'), { what: 'the newest flood peer listed' });
    assert.equal((await phone.chatRows()).length, 200);
    await phone.scrollToEnd('#chats-list');
    await waitUntil(async () => (await phone.chatRows()).length === before + 250, { what: 'every conversation listed after scrolling' });
    const rows = await phone.chatRows();
    for (const { user } of senders) {
      const row = rows.find((r) => r.peer === user);
      assert.ok(row, `${user} listed`);
      assert.equal(row.last, `flood <b>${user}</b>`);
      assert.equal(row.unread, '1');
    }
  });

  test('messages that arrive just before the phone is closed are still there at the next start', async () => {
    const senders = FLOOD.slice(250).map((f) => ({ ...f, text: `last words of ${f.user}` }));
    const results = await floodMessages({ server, to: '1001', senders, rate: 1000 });
    assert.deepEqual(results.map((r) => r.status), senders.map(() => 200));
    assert.equal((await phone.stop()).code, 0);

    await withPhone({ sipServer: server, home: phone.home }, async (again) => {
      phone = again; // what openChats() acts on
      await phone.waitRegistered();
      await openChats();
      const rows = await phone.chatRows();
      for (const { user } of senders) assert.equal((rows.find((r) => r.peer === user) || {}).last, `last words of ${user}`, user);
    });
  });
});
