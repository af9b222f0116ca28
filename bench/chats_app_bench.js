// The conversations at 100,000 messages in 1,000 conversations (one of them
// 10,000 long), in the real app after a restart: the chats list opened, the
// long thread opened (its newest page), and a search across every message
// typed into the list, each from the user's action to the frame that shows
// the rows or bubbles, by the page's clock (median of a few runs); and the
// host's answers alone.  Goals: at most 50 ms each.  Figures only; never
// fails on them.
'use strict';

const { startPhone } = require('../testkit/app/phone');

const CONVERSATIONS = 1000;
const LONG = 10000;
const MESSAGES = 100000;
const RUNS = Number(process.env.ZX_BENCH_RUNS || 5);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

// Every message through the host's table, as the page writes them.
async function fill(page) {
  return page.evaluate(async ({ conversations, long, messages }) => {
    const start = performance.now();
    const words = ['lunch', 'meeting', 'tomorrow', 'invoice', 'coffee', 'thanks', 'train', 'Grüße'];
    const jobs = [];
    for (let i = 0; i < messages; i++) {
      // The long thread is the newest activity, listed first.
      const peer = i >= messages - long ? '2000' : String(3000 + (i % (conversations - 1)));
      const text = `${words[i % 8]} ${words[(i * 3) % 8]} #${i}`;
      const timeMs = 1_700_000_000_000 + i;
      jobs.push({ peer, text, mine: i % 2 === 0, timeMs, nowMs: timeMs, unread: false });
    }
    for (let at = 0; at < jobs.length; at += 1000) {
      await Promise.all(jobs.slice(at, at + 1000).map((args) => ZXHost.chats.request('chats_add', args)));
    }
    return performance.now() - start;
  }, { conversations: CONVERSATIONS, long: LONG, messages: MESSAGES });
}

(async () => {
  let phone = await startPhone();
  const { home } = phone;
  try {
    await phone.waitForScreen('login');
    console.log(`filled ${MESSAGES} messages in ${CONVERSATIONS} conversations: ${ms(await fill(phone.page))}`);
  } finally {
    await phone.stop();
  }

  phone = await startPhone({ home });
  try {
    await phone.waitForScreen('login');
    const lists = [];
    const threads = [];
    const searches = [];
    for (let run = 0; run < RUNS; run++) {
      await phone.open('dialpad');
      await phone.waitForScreen('dialpad');
      lists.push(await phone.page.evaluate(async () => {
        const start = performance.now();
        ZXApp.open('chats');
        while (document.querySelectorAll('#chats-list .chat-row').length < 200) {
          await new Promise((r) => requestAnimationFrame(r));
        }
        return performance.now() - start;
      }));
      threads.push(await phone.page.evaluate(async () => {
        const start = performance.now();
        document.querySelector('#chats-list .chat-row[data-peer="2000"]').click();
        const newest = () => document.querySelector('#thread-messages .bubble:last-child');
        while (document.querySelectorAll('#thread-messages .bubble').length < 200 ||
          !newest().firstChild.textContent.endsWith('#99999')) {
          await new Promise((r) => requestAnimationFrame(r));
        }
        return performance.now() - start;
      }));
      await phone.click('#thread-back');
      await phone.waitForScreen('chats');
      // Past the field's folding of keystrokes (150 ms) since the last search.
      await new Promise((r) => setTimeout(r, 200));
      searches.push(await phone.page.evaluate(async (query) => {
        const search = document.querySelector('#chats-search');
        const start = performance.now();
        search.value = query;
        search.dispatchEvent(new Event('input'));
        const found = () => {
          const rows = document.querySelectorAll('#chats-list .chat-row');
          return rows.length === 1 && rows[0].querySelector('.chat-last').textContent.endsWith(query);
        };
        while (!found()) await new Promise((r) => requestAnimationFrame(r));
        const took = performance.now() - start;
        search.value = '';
        search.dispatchEvent(new Event('input'));
        return took;
      }, `#${99000 + run * 7}`));
    }
    const answers = await phone.page.evaluate(async (runs) => {
      const time = async (name, args) => {
        const start = performance.now();
        await ZXHost.chats.request(name, args);
        return performance.now() - start;
      };
      const out = { list: [], thread: [], search: [], contacts: [] };
      for (let run = 0; run < runs; run++) {
        out.list.push(await time('chats_list', { limit: 201 }));
        out.thread.push(await time('chats_thread', { peer: '2000', limit: 200 }));
        out.search.push(await time('chats_search', { query: `#${98000 + run}`, peers: [], limit: 500 }));
        const start = performance.now();
        await ZXHost.contacts.request('contacts_list', { query: `#${98000 + run}`, limit: 100 });
        out.contacts.push(performance.now() - start);
      }
      return out;
    }, RUNS);
    const each = (name) => ms(median(answers[name]));
    console.log(`the host's answers through the bridge: list ${each('list')}, thread ${each('thread')}, ` +
      `search ${each('search')}, the contacts a search names ${each('contacts')}`);
    const goal = (what, times) => console.log(`${what}: median ${ms(median(times))} (goal: at most 50 ms)`);
    goal('chats list opened, 200 rows shown', lists);
    goal(`thread of ${LONG} messages opened, newest page shown`, threads);
    goal(`search across ${MESSAGES} messages, its row shown`, searches);
  } finally {
    await phone.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
