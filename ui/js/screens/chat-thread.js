// The chat thread: one conversation as bubbles, the composer, calling the
// peer.  It also files every received message into the chat store, tells the
// host of it (for a desktop notification), and marks own messages sent or
// failed as the engine reports them.

import { el, threadTime, coalesced } from '../helpers.js';
import { chatStore } from '../chat-store.js';

const root = document.getElementById('screen-chat-thread');

const STATUS = {
  sending: { mark: '\u2026', title: 'Sending' },
  sent: { mark: '\u2713', title: 'Sent' },
  failed: { mark: '\u2715 Not sent', title: 'Not sent' },
};

if (root) {
  root.innerHTML = `
    <div class="screen-header">
      <button id="thread-back" class="zx-btn zx-btn-muted" style="padding:8px 12px">\u2190</button>
      <div id="thread-peer" class="screen-title" style="flex:1;text-align:center">\u2014</div>
      <button id="thread-call" class="zx-btn zx-btn-muted" title="Call" style="padding:8px 12px">\u260F</button>
    </div>
    <div id="thread-messages" class="thread-messages"></div>
    <form id="thread-form" class="thread-composer" autocomplete="off">
      <input id="thread-input" type="text" placeholder="Type a message\u2026" autocomplete="off">
      <button id="thread-send" type="submit" class="zx-btn zx-btn-primary">\u2191</button>
    </form>`;

  const title = root.querySelector('#thread-peer');
  const messages = root.querySelector('#thread-messages');
  const form = root.querySelector('#thread-form');
  const input = root.querySelector('#thread-input');

  let openPeer = '';

  const refreshChats = () => document.dispatchEvent(new CustomEvent('zx:refresh-chats'));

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
    ]);
  }

  function render() {
    title.textContent = openPeer || '\u2014';
    const conversation = openPeer ? chatStore().conversation(openPeer) : null;
    if (!conversation || !Array.isArray(conversation.messages)) {
      messages.replaceChildren();
      return;
    }
    const now = Date.now();
    messages.replaceChildren(...conversation.messages.filter((m) => m && typeof m === 'object').map((m) => bubble(m, now)));
    messages.scrollTop = messages.scrollHeight;
  }

  const renderSoon = coalesced(render, 100);

  function open(peer) {
    openPeer = peer;
    chatStore().open(peer);
    render();
    setTimeout(() => input.focus(), 60);
  }

  async function send() {
    const text = input.value.trim();
    const peer = openPeer;
    if (!text || !peer) return;
    input.value = '';
    const now = Date.now();
    chatStore().add(peer, { text, mine: true, timeMs: now, status: 'sending' });
    render();
    try {
      await ZX.sendMessage(peer, text);
    } catch (e) {
      console.warn('[chat-thread] sendMessage failed:', e);
      // No outcome event follows a refusal before sending.
      settle(peer, text, 'failed');
    }
    refreshChats();
  }

  function settle(peer, text, status) {
    if (chatStore().settle(peer, text, status) && peer === openPeer) renderSoon();
  }

  function receive(payload) {
    const peer = payload.peer ? String(payload.peer) : '';
    if (!peer) return;
    const now = Date.now();
    const text = payload.text === undefined || payload.text === null ? '' : String(payload.text);
    const seconds = Number(payload.time);
    const timeMs = seconds ? seconds * 1000 : now;
    chatStore().add(peer, { text, mine: false, timeMs }, { unread: peer !== openPeer });
    if (peer === openPeer) renderSoon();
    refreshChats();
    // The host tells the user unless the thread is shown in the active window.
    const shown = peer === openPeer && !root.classList.contains('hidden');
    ZX.attention.messageReceived(peer, text, shown).catch((e) => console.warn('[chat-thread] attention failed:', e));
  }

  async function callPeer() {
    if (!openPeer) return;
    try {
      await ZX.call(openPeer);
      ZXApp.show('call');
    } catch (e) {
      console.warn('[chat-thread] call failed:', e);
    }
  }

  form.addEventListener('submit', (e) => {
    e.preventDefault();
    send();
  });
  root.querySelector('#thread-call').addEventListener('click', callPeer);
  root.querySelector('#thread-back').addEventListener('click', () => {
    openPeer = '';
    ZXApp.show('chats');
    refreshChats();
  });

  document.addEventListener('zx:open-thread', (e) => {
    const peer = (e.detail && e.detail.peer) || window.ZX_OPEN_PEER;
    if (peer) open(String(peer));
  });
  document.addEventListener('zx:event', (e) => {
    const payload = e.detail || {};
    if (payload.type === 'MessageReceived') receive(payload);
    else if (payload.type === 'MessageSent') settle(String(payload.peer), String(payload.text), 'sent');
    else if (payload.type === 'MessageFailed') settle(String(payload.peer), String(payload.text), 'failed');
  });

  chatStore().conversations(); // read now: marks of sends an earlier run left pending are dropped
}
