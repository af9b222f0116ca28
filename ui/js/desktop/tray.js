// What the tray shows: the registration, the signed-in account, the missed
// calls, the new voicemail and do not disturb, told to the host whenever one
// of them changes.  Its "Do not disturb" item flips the same switch as the
// settings (the app shell wires the tray's choices).

/**
 * shell: ZX.shell; account, missed (the missed-call count), voicemail and
 * availability: the page's owners.  Answers { tell() }, which tells the
 * host now.
 */
export function watchTray({ shell, account, missed, voicemail, availability }) {
  function tell() {
    const signedIn = account.domain() ? `${account.extension()}@${account.domain()}` : '';
    shell.status(account.state(), signedIn, missed.count(), availability.dnd(), voicemail.count())
      .catch((e) => console.warn('[shell] status refused:', e));
  }
  account.subscribe(tell);
  missed.subscribe(tell);
  voicemail.subscribe(tell);
  availability.subscribe(tell);
  return { tell };
}
