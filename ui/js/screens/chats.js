// The chats list: one row per conversation with its last message, time and
// unread count, a search across all messages, the new-chat dialog, and the
// bottom navigation.  A peer in the address book is shown by name.

import { contacts } from '../contacts/page-address-book.js';
import { el, initials, listTime, unreadLabel, coalesced } from '../common/helpers.js';
import { conversations } from '../messages/page-conversations.js';
import { open, show } from '../shell/router.js';
import { bottomNav } from '../shell/nav.js';
import { holdFocus, clickOnKeys } from '../shell/focus.js';

export function mount(root) {
  root.innerHTML = `
    <div class="screen-header">
      <button id="chats-back" class="zx-btn zx-btn-muted" aria-label="Back" style="padding:8px 12px">\u2190</button>
      <h1 class="screen-title" style="flex:1;text-align:center">Messages</h1>
      <button id="chats-new" class="zx-btn zx-btn-primary" aria-label="New chat" style="padding:8px 14px">+</button>
    </div>
    <div class="chats-search">
      <input id="chats-search" type="search" placeholder="Search messages" aria-label="Search messages"
        autocomplete="off" spellcheck="false">
    </div>
    <div id="chats-problem" class="chats-problem hidden" role="alert"></div>
    <div id="chats-list" class="chats-list"></div>
    <div id="chats-no-match" class="chats-empty-hint hidden">No messages found</div>
    <div id="chats-empty" class="chats-empty hidden">
      <div class="chats-empty-icon" aria-hidden="true">\u{1F4AC}</div>
      <div style="margin-top:10px">No conversations</div>
      <div class="chats-empty-hint">Tap + to start one.</div>
    </div>
    <div id="newchat-modal" class="zx-modal hidden" role="dialog" aria-modal="true" aria-labelledby="newchat-title">
      <div class="zx-modal-card">
        <h2 id="newchat-title" class="zx-modal-title">New chat</h2>
        <input id="newchat-target" type="text" placeholder="Target extension" aria-label="Target extension"
          autocomplete="off" spellcheck="false">
        <div style="display:flex;gap:8px;justify-content:flex-end;margin-top:14px">
          <button id="newchat-cancel" class="zx-btn zx-btn-muted">Cancel</button>
          <button id="newchat-open" class="zx-btn zx-btn-primary">Open</button>
        </div>
      </div>
    </div>`;

  root.querySelector('#chats-empty').after(bottomNav('chats', '-from-chats'));
  const list = root.querySelector('#chats-list');
  const empty = root.querySelector('#chats-empty');
  const modal = root.querySelector('#newchat-modal');
  const target = root.querySelector('#newchat-target');
  const search = root.querySelector('#chats-search');
  const noMatch = root.querySelector('#chats-no-match');
  const problem = root.querySelector('#chats-problem');

  const openThread = (peer) => open('chat-thread', { peer });

  // What a row shows; a row whose content is unchanged is kept as it is, so
  // that a render neither rebuilds it nor pulls it from under the pointer.
  const rows = new Map(); // peer -> { key, element }

  // A found conversation shows its newest message that holds the query.
  function row(conversation, now) {
    const unread = Number(conversation.unread) || 0;
    const lastText = typeof conversation.match === 'string' ? conversation.match : conversation.lastText;
    const last = lastText ? String(lastText) : '\u2014';
    const time = listTime(conversation.timeMs, now);
    const badge = unread > 0 ? unreadLabel(unread) : '';
    const { name } = contacts.who(conversation.peer);
    const key = JSON.stringify([name, last, time, badge]);
    const kept = rows.get(conversation.peer);
    if (kept && kept.key === key) return kept.element;
    // A row opens its thread: Tab reaches it, Enter and Space open it.
    const element = el('div', {
      className: 'chat-row', tabIndex: 0, role: 'button', dataset: { peer: conversation.peer },
    }, [
      el('div', { className: 'chat-avatar', textContent: initials(name) }),
      el('div', { className: 'chat-meta' }, [
        el('div', { className: 'chat-peer', textContent: name }),
        el('div', { className: 'chat-last', textContent: last }),
      ]),
      el('div', { className: 'chat-right' }, [
        el('div', { className: 'chat-time', textContent: time }),
        badge && el('div', { className: 'chat-unread', textContent: badge }),
      ]),
    ]);
    rows.set(conversation.peer, { key, element });
    return element;
  }

  // Rows are built a page at a time, more as the list is scrolled to its
  // end: thousands of conversations would make every render slow.
  const PAGE_ROWS = 200;
  let shownRows = PAGE_ROWS;

  // With a query, the conversations found (null while none is asked).
  let found = null;
  let asked = 0; // the latest search: an older answer is dropped

  function render() {
    problem.textContent = conversations.problem();
    problem.classList.toggle('hidden', !conversations.problem());
    const shownList = found || conversations.conversations();
    empty.classList.toggle('hidden', found !== null || shownList.length > 0);
    noMatch.classList.toggle('hidden', found === null || found.length > 0);
    // An empty list's frame is not shown above the empty state.
    list.classList.toggle('hidden', shownList.length === 0);
    const now = Date.now();
    const wanted = shownList.slice(0, shownRows).map((c) => row(c, now));
    const current = list.children;
    if (wanted.length === current.length && wanted.every((element, i) => current[i] === element)) return;
    list.replaceChildren(...wanted);
    // Rows no longer shown are forgotten.
    const shown = new Set(wanted);
    for (const [peer, kept] of rows) if (!shown.has(kept.element)) rows.delete(peer);
  }

  async function runSearch() {
    const query = search.value.trim();
    const mine = ++asked;
    if (!query) {
      found = null;
      render();
      return;
    }
    let answer = [];
    try {
      answer = await conversations.search(query);
    } catch (e) {
      console.warn('[chats] search failed:', e);
    }
    if (mine !== asked) return;
    found = answer;
    rows.clear(); // a found row shows its match, not its last text
    render();
  }
  // While typing, a few searches a second; an emptied field shows the list at once.
  const searchSoon = coalesced(runSearch, 150);
  search.addEventListener('input', () => (search.value.trim() ? searchSoon() : runSearch()));

  // More rows as the list is scrolled to its end, read from the host when
  // the owner holds no more.
  list.addEventListener('scroll', () => {
    if (list.scrollTop + list.clientHeight < list.scrollHeight - 300) return;
    if (list.childElementCount < shownRows) return;
    shownRows += PAGE_ROWS;
    render();
    if (!found && conversations.hasMore() && conversations.conversations().length < shownRows) conversations.showMore();
  });

  clickOnKeys(list, '.chat-row');
  list.addEventListener('click', (e) => {
    const chosen = e.target.closest('.chat-row');
    if (!chosen || !list.contains(chosen)) return;
    const peer = chosen.dataset.peer;
    conversations.markRead(peer);
    openThread(peer);
  });

  // New-chat dialog: it holds the focus while open; Escape closes it.
  let release = null;
  function closeDialog() {
    modal.classList.add('hidden');
    if (release) release();
    release = null;
  }
  function openDialog() {
    target.value = '';
    modal.classList.remove('hidden');
    if (!release) release = holdFocus(modal, { onEscape: closeDialog });
    setTimeout(() => target.focus(), 50);
  }
  function confirmDialog() {
    const peer = target.value.trim();
    if (!peer) return;
    closeDialog();
    openThread(peer);
  }
  root.querySelector('#chats-new').addEventListener('click', openDialog);
  root.querySelector('#newchat-cancel').addEventListener('click', closeDialog);
  root.querySelector('#newchat-open').addEventListener('click', confirmDialog);
  target.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    confirmDialog();
  });

  root.querySelector('#chats-back').addEventListener('click', () => show('dialpad'));

  // A flood of messages changes the store many times: a few renders a second
  // are enough, and none while the list is hidden.  Opened, it renders at once.
  const renderSoon = coalesced(render, 200);
  conversations.subscribe(() => {
    if (root.classList.contains('hidden')) return;
    if (found) searchSoon();
    else renderSoon();
  });
  contacts.subscribe(() => {
    if (!root.classList.contains('hidden')) renderSoon();
  });
  return { enter: render };
}
