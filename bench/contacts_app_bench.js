// The address book at 10,000 contacts, in the real app: a 10,000-card file
// imported through the contacts screen's file input, the search's answer
// through the bridge while a user types (median and p99), the incoming
// screen's name lookup, the bridge's round trip while 50,000 contacts are
// imported (the import runs on a worker), and the idle memory of the
// signed-out phone with the contacts stored against a fresh profile.  Figures
// only; never fails on them.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startPhone } = require('../testkit/app/phone');
const { makeHome, sleep } = require('../testkit/app/app');
const { vcardCards } = require('./vcard_cards');
const { pssKiB } = require('./process_memory');

const COUNT = Number(process.env.ZX_CONTACTS || 10000);
// The largest import the host takes at once.
const LARGE_IMPORT = 50000;
const MEMORY_RUNS = Number(process.env.ZX_BENCH_RUNS || 3);

// What a user types, a key at a time: names and digits.
const TYPED = ['María José', 'Lovelace', 'Jürgen', 'smith', 'Олег', '5550', '+4930', '0176', '2025', '07700'];

const percentile = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (value) => `${value.toFixed(2)} ms`;

// Signed out, the screen is opened as its navigation button does.
async function openContacts(phone) {
  await phone.open('contacts');
  await phone.waitForScreen('contacts');
}

// From the file chosen to "Imported N contacts, skipped M", by the page's clock.
async function importFile(phone, file) {
  await phone.page.evaluate(() => {
    const input = document.querySelector('#contacts-file');
    const status = document.querySelector('#contacts-status');
    window.zxImport = new Promise((resolve) => {
      let chosen = 0;
      input.addEventListener('change', () => { chosen = performance.now(); }, { once: true, capture: true });
      new MutationObserver((changes, observer) => {
        if (!/^(Imported|Could not)/.test(status.textContent)) return;
        observer.disconnect();
        resolve({ ms: performance.now() - chosen, said: status.textContent });
      }).observe(status, { childList: true, characterData: true, subtree: true });
    });
  });
  await phone.chooseFile('#contacts-file', file);
  return phone.page.evaluate(() => window.zxImport);
}

// Every prefix of every typed text, each answer timed as the screen asks it.
function searchTimes(phone) {
  return phone.page.evaluate(async (typed) => {
    const times = [];
    for (const text of typed) {
      for (let i = 1; i <= text.length; i++) {
        const start = performance.now();
        await ZX.contacts('contacts_list', { query: text.slice(0, i), limit: 100 });
        times.push({ query: text.slice(0, i), ms: performance.now() - start });
      }
    }
    return times;
  }, TYPED);
}

// The host's answer for one caller's number, known and unknown ones.
function lookupTimes(phone) {
  return phone.page.evaluate(async () => {
    const some = await ZX.contacts('contacts_list', { query: '', limit: 200 });
    const numbers = some.flatMap((c) => c.numbers.map((n) => n.number)).slice(0, 100);
    for (let i = 0; i < 50; i++) numbers.push(`+99${1000000 + i}`);
    const times = [];
    for (const number of numbers) {
      const start = performance.now();
      await ZX.contacts('contacts_lookup', { numbers: [number] });
      times.push(performance.now() - start);
    }
    return times;
  });
}

// Back-to-back bridge round trips (a main-thread command) while `count`
// contacts are imported through the bridge; the import's own time too.
function roundTripsDuringImport(phone, count) {
  return phone.page.evaluate(async (count) => {
    const contacts = Array.from({ length: count }, (_, i) => ({
      name: `Person ${i}`, favourite: false, note: '', numbers: [{ label: 'mobile', number: `+1 555 ${1e6 + i}` }],
    }));
    let importing = true;
    const start = performance.now();
    const imported = ZX.contacts('contacts_import', { contacts }).finally(() => { importing = false; });
    const times = [];
    while (importing) {
      const t = performance.now();
      await ZXHost.core.invoke('cmd_sync_system_contacts');
      if (importing) times.push(performance.now() - t);
    }
    const answer = await imported;
    return { times, ms: performance.now() - start, imported: answer.imported };
  }, count);
}

// The signed-out phone's process tree once it is idle.
async function idlePss(home) {
  const phone = await startPhone({ home });
  try {
    await phone.waitForMark('zx:sip-library-ready', 15000);
    await sleep(3000);
    return pssKiB(phone.app.child.pid).total / 1024;
  } finally {
    await phone.stop();
  }
}

(async () => {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zx-bench-vcf-')), 'book.vcf');
  fs.writeFileSync(file, vcardCards(COUNT));
  const stored = makeHome();
  const phone = await startPhone({ home: stored });
  let imported;
  let search;
  let lookup;
  try {
    await openContacts(phone);
    imported = await importFile(phone, file);
    search = await searchTimes(phone);
    lookup = await lookupTimes(phone);
  } finally {
    await phone.stop();
  }
  console.log(`import of ${COUNT} cards (${(fs.statSync(file).size / 1e6).toFixed(1)} MB), file chosen to the screen's answer: ${ms(imported.ms)} ("${imported.said}"; target 2000 ms)`);
  const searchMs = search.map((s) => s.ms);
  const slowest = [...search].sort((x, y) => y.ms - x.ms).slice(0, 3).map((s) => `"${s.query}" ${ms(s.ms)}`).join(', ');
  console.log(`search through the bridge while typing, ${search.length} answers of up to 100 rows (what the screen asks): median ${ms(percentile(searchMs, 50))}, p99 ${ms(percentile(searchMs, 99))} (target median 10 ms); slowest ${slowest}`);
  console.log(`name lookup of a caller's number, ${lookup.length} numbers: median ${ms(percentile(lookup, 50))}, p99 ${ms(percentile(lookup, 99))} (target 5 ms)`);

  const large = await startPhone({ home: makeHome() });
  let during;
  try {
    await large.page.waitForFunction(() => window.ZX && window.ZXHost);
    during = await roundTripsDuringImport(large, LARGE_IMPORT);
  } finally {
    await large.stop();
  }
  const trips = during.times;
  const figure = (p) => (trips.length ? ms(percentile(trips, p)) : '-');
  console.log(`bridge round trip during an import of ${during.imported} contacts through the bridge ` +
    `(${ms(during.ms)}), ${trips.length} round trips: median ${figure(50)}, p95 ${figure(95)}, ` +
    `longest ${figure(100)} (target median 5 ms)`);

  const withBook = [];
  const without = [];
  for (let run = 0; run < MEMORY_RUNS; run++) {
    withBook.push(await idlePss(stored));
    without.push(await idlePss(makeHome()));
  }
  const a = percentile(withBook, 50);
  const b = percentile(without, 50);
  console.log(`idle memory, signed out, PSS of the process tree (median of ${MEMORY_RUNS}): ${a.toFixed(1)} MiB with ${COUNT} contacts, ${b.toFixed(1)} MiB without: ${(a - b).toFixed(1)} MiB more (target 2 MiB)`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
