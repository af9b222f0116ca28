// The contacts screen: the address book searched by name or number as the
// user types, favourites first, each favourite with its busy lamp; a row
// calls with one click (asking which number when there are several) and
// opens a conversation; add, edit and delete through the contact form;
// vCard files in and out.

import { ZX } from '../bridge.js';
import { contacts } from '../contacts/page-address-book.js';
import { editContact } from '../contacts/contact-form.js';
import { busyLamps } from '../contacts/page-busy-lamps.js';
import { lampNode, redrawLamps } from '../contacts/lamp-view.js';
import { el, initials } from '../common/helpers.js';
import { open, show } from '../shell/router.js';
import { bottomNav } from '../shell/nav.js';
import { loadVcard } from '../contacts/vcard-loader.js';
import { holdFocus } from '../shell/focus.js';

// Rows shown at once: typing narrows a longer list.
const SHOWN = 100;

export function mount(root) {
  root.innerHTML = `
    <div class="screen-header">
      <button id="contacts-back" class="zx-back-btn" title="Back" aria-label="Back">\u2190</button>
      <h1 class="screen-title">Contacts</h1>
      <button id="contacts-add" class="zx-btn zx-btn-primary" title="Add a contact" aria-label="Add a contact" style="padding:8px 14px">+</button>
    </div>
    <div class="contacts-tools">
      <input id="contacts-search" type="search" placeholder="Name or number" aria-label="Search contacts"
        autocomplete="off" spellcheck="false">
      <button id="contacts-import" class="zx-btn zx-btn-muted" title="Import a vCard file">Import</button>
      <button id="contacts-export" class="zx-btn zx-btn-muted" title="Export to a vCard file">Export</button>
      <input id="contacts-file" type="file" accept=".vcf,text/vcard,text/x-vcard" hidden>
    </div>
    <div id="contacts-status" class="contacts-status hidden" role="status"></div>
    <div id="contacts-list" class="contacts-list"></div>`;
  root.append(bottomNav('contacts', '-from-contacts'));

  const $ = (id) => root.querySelector('#' + id);
  const search = $('contacts-search');
  const list = $('contacts-list');
  const statusLine = $('contacts-status');
  const fileInput = $('contacts-file');
  const writers = [$('contacts-add'), $('contacts-import')];

  const say = (text) => {
    statusLine.textContent = text || '';
    statusLine.classList.toggle('hidden', !text);
  };
  const placeholder = (text) => list.replaceChildren(el('div', { className: 'contacts-empty', textContent: text }));

  // A number to call or write to: the one asked for, or the contact's only one.
  async function pickNumber(contact) {
    const numbers = contact.numbers || [];
    if (numbers.length < 2) return numbers[0] || null;
    return new Promise((resolve) => {
      const done = (value) => {
        node.remove();
        release();
        resolve(value);
      };
      const node = el('div', {
        id: 'contact-pick', className: 'zx-modal', role: 'dialog', ariaModal: 'true', ariaLabelledby: 'contact-pick-title',
      }, [
        el('div', { className: 'zx-modal-card' }, [
          el('h2', { id: 'contact-pick-title', className: 'zx-modal-title', textContent: contact.name }),
          ...numbers.map((entry) => el('button', {
            className: 'zx-btn zx-btn-muted contact-pick-number',
            textContent: `${entry.label}: ${entry.number}`,
            onclick: () => done(entry),
          })),
          el('div', { className: 'zx-modal-actions' }, [
            el('button', { id: 'contact-pick-cancel', className: 'zx-btn zx-btn-muted', textContent: 'Cancel', onclick: () => done(null) }),
          ]),
        ]),
      ]);
      node.setAttribute('aria-modal', 'true');
      document.body.append(node);
      // Escape chooses none; the focus starts on the first number and goes back after.
      const release = holdFocus(node, { onEscape: () => done(null) });
      node.querySelector('.contact-pick-number').focus();
    });
  }

  async function callContact(contact) {
    const entry = await pickNumber(contact);
    if (entry) open('dialpad', { number: entry.dial, call: true });
  }

  async function messageContact(contact) {
    const entry = await pickNumber(contact);
    if (entry) open('chat-thread', { peer: entry.dial });
  }

  function row(contact) {
    const numbers = contact.numbers || [];
    const first = numbers[0];
    const more = numbers.length > 1 ? ` +${numbers.length - 1}` : '';
    return el('div', { className: 'contact-row', dataset: { id: String(contact.id) } }, [
      el('div', { className: 'chat-avatar', textContent: initials(contact.name) }),
      el('button', { className: 'contact-info', title: 'Edit', onclick: () => edit(contact) }, [
        el('div', { className: 'contact-name' }, [
          contact.favourite && el('span', { className: 'contact-star', title: 'Favourite', textContent: '\u2605 ' }),
          contact.favourite && lampNode(() => busyLamps.contactLamp(contact)),
          contact.name,
        ]),
        el('div', { className: 'contact-first', textContent: first ? `${first.number} (${first.label})${more}` : 'No number' }),
      ]),
      first && el('button', { className: 'zx-btn zx-btn-green contact-call', title: 'Call', ariaLabel: `Call ${contact.name}`, textContent: '\u260F', onclick: () => callContact(contact) }),
      first && el('button', { className: 'zx-btn zx-btn-muted contact-message', title: 'Message', ariaLabel: `Message ${contact.name}`, textContent: '\u{1F4AC}', onclick: () => messageContact(contact) }),
    ]);
  }

  // Only the latest search's answer is shown: an earlier one answering late
  // would bring back an older list.
  let latest = 0;
  async function refresh() {
    const ticket = ++latest;
    const query = search.value.trim();
    let found;
    try {
      found = await contacts.search(query, SHOWN);
    } catch (e) {
      if (ticket === latest) placeholder(String(e));
      return;
    }
    if (ticket !== latest) return;
    if (!found.length) {
      placeholder(query ? 'No contact matches.' : 'No contacts yet. Tap + to add one, or import a vCard file.');
      return;
    }
    const rows = found.map(row);
    if (found.length === SHOWN) rows.push(el('div', { className: 'contacts-empty', textContent: 'Type to find more.' }));
    list.replaceChildren(...rows);
  }

  // A store that cannot be used says why, and nothing can be added.
  async function checkStore() {
    let status;
    try {
      status = await contacts.status();
    } catch (e) {
      status = { available: false, problem: String(e) };
    }
    writers.forEach((button) => { button.disabled = !status.available; });
    if (!status.available) say(`Contacts are not available: ${status.problem}`);
    return status.available;
  }

  async function edit(contact) {
    await editContact(contacts, contact ? { contact } : {});
  }

  async function importFile(file) {
    say(`Importing ${file.name}\u2026`);
    try {
      const [{ readCards }, text, limits] = await Promise.all([loadVcard(), file.text(), contacts.limits()]);
      const { contacts: cards, skipped } = readCards(text, limits);
      // A file without a single card is not an address book: said so, not "Imported 0".
      if (!cards.length && !skipped) throw new Error('it holds no vCard');
      const { imported, refused } = await contacts.importAll(cards);
      say(`Imported ${imported} contacts, skipped ${skipped + refused.length}`);
    } catch (e) {
      say(`Could not import ${file.name}: ${e && e.message ? e.message : e}`);
    }
  }

  // The host saves a download in the Downloads folder and says where.
  let downloaded = null; // the export waiting for that word
  ZX.listen('host://download', (delivery) => {
    if (downloaded) downloaded((delivery && delivery.payload) || {});
  });

  function download(text) {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/vcard' }));
    return new Promise((resolve, reject) => {
      downloaded = (payload) => {
        downloaded = null;
        URL.revokeObjectURL(url);
        if (payload.state === 'done') resolve(payload.path);
        else reject(new Error(payload.reason || 'the file was not saved'));
      };
      el('a', { href: url, download: 'contacts.vcf' }).click();
    });
  }

  async function exportAll() {
    say('Exporting\u2026');
    try {
      const [{ writeCards }, all] = await Promise.all([loadVcard(), contacts.all()]);
      const path = await download(writeCards(all));
      say(`Exported ${all.length} contacts to ${path}`);
    } catch (e) {
      say(`Could not export: ${e && e.message ? e.message : e}`);
    }
  }

  search.addEventListener('input', refresh);
  $('contacts-add').addEventListener('click', () => edit(null));
  $('contacts-import').addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', () => {
    const [file] = fileInput.files;
    fileInput.value = '';
    if (file) importFile(file);
  });
  $('contacts-export').addEventListener('click', exportAll);
  $('contacts-back').addEventListener('click', () => show('dialpad'));
  contacts.changed(() => {
    if (!root.classList.contains('hidden')) refresh();
  });
  busyLamps.subscribe(() => redrawLamps(list));

  return {
    async enter() {
      say('');
      if (await checkStore()) refresh();
      else placeholder('');
    },
  };
}
