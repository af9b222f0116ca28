// The address book as the page meets it.  The host owns the contacts (a
// SQLite file behind a narrow table of requests, each checked there, the rule
// by which two numbers match, and the limits of a contact and of each request,
// which contacts_status answers); this owner asks it, keeps the names of the
// numbers the screens show, and tells its subscribers when a name is known or
// the book changed.  Nothing here touches the document, so the rules run
// under node as well.

/**
 * request(name, args): the host's contact requests; listen(channel, handler):
 * the host's channels.
 */
export function createContacts({ request, listen }) {
  // number -> the contact it belongs to ({ id, name, label, number }), or
  // null for none; a number not in the map has not been asked yet.
  const names = new Map();
  // Numbers to ask for in the next lookup, and the lookup on its way.
  const wanted = new Set();
  let asking = null;
  const subscribers = new Set();
  const watchers = new Set(); // hear of changes to the book only
  let limitsAsked = null; // the host's limits, asked once

  const tell = () => subscribers.forEach((fn) => fn());

  async function status() {
    const answer = await request('contacts_status', {});
    limitsAsked = Promise.resolve(answer.limits);
    return answer;
  }

  /** The host's limits: { name, numbers, number, note } of a contact, { query, list, import, lookup } of requests. */
  function limits() {
    if (!limitsAsked) {
      limitsAsked = status().then((answer) => answer.limits);
      limitsAsked.catch(() => { limitsAsked = null; }); // asked again next time
    }
    return limitsAsked;
  }

  async function lookUp() {
    // One lookup at a time: numbers asked meanwhile go in the next.
    await Promise.resolve();
    while (wanted.size) {
      // As many as the host takes at once; without its limits, all of them,
      // and the lookup's own answer says what is wrong.
      const most = await limits().then((known) => known.lookup, () => wanted.size);
      const numbers = [...wanted].slice(0, most);
      numbers.forEach((n) => wanted.delete(n));
      let found = {};
      try {
        found = (await request('contacts_lookup', { numbers })) || {};
      } catch (e) {
        console.warn('[contacts] lookup failed:', e);
      }
      for (const number of numbers) names.set(number, Object.hasOwn(found, number) ? found[number] : null);
    }
    asking = null;
    tell();
  }

  function ask(number) {
    wanted.add(number);
    if (!asking) asking = lookUp();
    return asking;
  }

  listen('contacts://changed', () => {
    names.clear();
    tell();
    watchers.forEach((fn) => fn());
  });

  /**
   * The contact a number belongs to: the contact, null for none, or
   * undefined while it is being asked (subscribers hear when it is known).
   */
  function known(number) {
    const key = number === undefined || number === null ? '' : String(number);
    if (!key) return null;
    if (names.has(key)) return names.get(key);
    ask(key);
    return undefined;
  }

  return {
    known,
    /** The same, waiting for the answer. */
    async find(number) {
      const key = number === undefined || number === null ? '' : String(number);
      if (!key) return null;
      while (!names.has(key)) await ask(key);
      return names.get(key);
    },
    /**
     * What a screen shows for a number: the contact's name with the number
     * beneath, else the name the caller gave, else the number alone; and
     * the contact as known() answers it.
     */
    who(number, display) {
      const shown = number === undefined || number === null ? '' : String(number);
      const contact = known(shown);
      const name = (contact && contact.name) || display || shown;
      return { name, number: name === shown ? '' : shown, contact };
    },
    /** Hears when a name becomes known and when the book changed. */
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    /** Hears only when the book changed (a save, delete or import). */
    changed(fn) {
      watchers.add(fn);
      return () => watchers.delete(fn);
    },

    status,
    limits,
    search: (query, limit) => request('contacts_list', { query: String(query || ''), limit }),
    /** Every contact, read a page at a time (as many as the host answers at once). */
    async all() {
      const { list: most } = await limits();
      const book = [];
      for (;;) {
        const page = await request('contacts_list', { query: '', limit: most, offset: book.length });
        book.push(...page);
        if (page.length < most) return book;
      }
    },
    /** The favourites: the host lists them first, so pages are read until another contact comes. */
    async favourites() {
      const { list: most } = await limits();
      const found = [];
      for (;;) {
        const page = await request('contacts_list', { query: '', limit: most, offset: found.length });
        const ends = page.findIndex((contact) => !contact.favourite);
        found.push(...(ends < 0 ? page : page.slice(0, ends)));
        if (ends >= 0 || page.length < most) return found;
      }
    },
    get: (id) => request('contacts_get', { id }),
    save: (contact) => request('contacts_save', { contact }),
    remove: (id) => request('contacts_delete', { id }),
    importAll: (contacts) => request('contacts_import', { contacts }),
  };
}
