// The chat thread: one conversation as bubbles, the composer, calling the
// peer.  It renders what the conversations' owner holds and hands it the
// user's messages; the owner takes in those received and the outcome of
// those sent.  Scrolled to its top, the thread reads the messages before.  A
// peer in the address book is named in the header, the number beneath; an
// unknown one can be added.

import { ZX } from '../bridge.js';
import { el, threadTime, coalesced } from '../common/helpers.js';
import { conversations } from '../messages/page-conversations.js';
import { calls } from '../calls/page-calls.js';
import { contacts } from '../contacts/page-address-book.js';
import { editContact } from '../contacts/contact-form.js';
import { open } from '../shell/router.js';

const STATUS = {
  sending: { mark: '\u2026', title: 'Sending' },
  sent: { mark: '\u2713', title: 'Sent' },
  failed: { mark: '\u2715 Not sent', title: 'Not sent' },
};

export function mount(root) {
  root.innerHTML = `
    <div class="screen-header">
      <button id="thread-back" class="zx-btn zx-btn-muted" aria-label="Back" style="padding:8px 12px">\u2190</button>
      <div class="thread-title">
        <h1 id="thread-peer" class="screen-title">\u2014</h1>
        <div id="thread-number" class="thread-number hidden"></div>
      </div>
      <button id="thread-add-contact" class="zx-btn zx-btn-muted hidden" title="Add to contacts" aria-label="Add to contacts" style="padding:8px 10px">+\u{1F464}</button>
      <button id="thread-call" class="zx-btn zx-btn-muted" title="Call" aria-label="Call" style="padding:8px 12px">\u260F</button>
    </div>
    <div id="thread-messages" class="thread-messages"></div>
    <form id="thread-form" class="thread-composer" autocomplete="off">
      <input id="thread-input" type="text" placeholder="Type a message\u2026" aria-label="Message" autocomplete="off">
      <button id="thread-send" type="submit" class="zx-btn zx-btn-primary" aria-label="Send">\u2191</button>
    </form>`;

  const title = root.querySelector('#thread-peer');
  const numberLine = root.querySelector('#thread-number');
  const addContact = root.querySelector('#thread-add-contact');
  const messages = root.querySelector('#thread-messages');
  const form = root.querySelector('#thread-form');
  const input = root.querySelector('#thread-input');

  // The conversation shown is the one the owner has open.
  const openPeer = () => conversations.openPeer();

  function bubble(message, now) {
    const status = message.mine && STATUS[message.status];
    const classes = 'bubble ' + (message.mine ? 'mine' : 'theirs') + (status && message.status === 'failed' ? ' failed' : '');
    return el('div', { className: classes }, [
      String(message.text === undefined || message.text === null ? '' : message.text),
      el('div', { className: 'bubble-time' }, [
        threadTime(message.timeMs, now),
        status && el('span', {
          className: 'bubble-status ' + message.status,
          title: status.title,
          dataset: { status: message.status },
          textContent: status.mark,
        }),
      ]),
      // The host could not keep it: shown until the page goes.
      message.notSaved && el('div', {
        className: 'bubble-unsaved', role: 'alert', textContent: `Not saved: ${message.notSaved}`,
      }),
    ]);
  }

  let rendered = null; // the newest message rendered

  function render() {
    const peer = openPeer();
    const { name, number, contact } = contacts.who(peer);
    title.textContent = name || '\u2014';
    numberLine.textContent = number;
    numberLine.classList.toggle('hidden', !number);
    addContact.classList.toggle('hidden', !peer || contact !== null);
    const shown = conversations.thread();
    if (!peer || shown.peer !== peer) {
      messages.replaceChildren();
      return;
    }
    // Kept in place when older messages come in above; else at the end.
    const fromEnd = messages.scrollHeight - messages.scrollTop;
    const atEnd = fromEnd - messages.clientHeight < 40;
    const newest = shown.messages[shown.messages.length - 1];
    const toEnd = atEnd || newest !== rendered;
    const now = Date.now();
    messages.replaceChildren(...shown.messages.filter((m) => m && typeof m === 'object').map((m) => bubble(m, now)));
    messages.scrollTop = toEnd ? messages.scrollHeight : messages.scrollHeight - fromEnd;
    rendered = newest;
  }

  const renderSoon = coalesced(render, 100);

  function show(peer) {
    conversations.open(peer);
    // Its notification has nothing left to say.
    ZX.attention.messageRead(peer).catch((e) => console.warn('[chat-thread] attention failed:', e));
    render();
    setTimeout(() => input.focus(), 60);
  }

  function send() {
    const message = conversations.send(input.value);
    if (message) input.value = '';
  }

  // Placed like a call from the dialpad: the call screen shows it at once.
  async function callPeer() {
    const peer = openPeer();
    if (!peer) return;
    try {
      await calls.place(peer, peer);
    } catch (e) {
      console.warn('[chat-thread] call failed:', e);
    }
  }

  form.addEventListener('submit', (e) => {
    e.preventDefault();
    send();
  });
  root.querySelector('#thread-call').addEventListener('click', callPeer);
  addContact.addEventListener('click', () => {
    const peer = openPeer();
    if (peer) editContact(contacts, { number: peer });
  });
  messages.addEventListener('scroll', () => {
    if (messages.scrollTop < 100 && conversations.thread().more) conversations.showEarlier();
  });
  root.querySelector('#thread-back').addEventListener('click', () => {
    conversations.close();
    open('chats');
  });

  // The open conversation follows the owner (a message in, a send settled).
  conversations.subscribe(() => {
    if (openPeer()) renderSoon();
  });
  contacts.subscribe(() => {
    if (openPeer()) renderSoon();
  });

  return {
    enter({ peer } = {}) {
      if (peer) show(String(peer));
    },
  };
}
