// Which screen the account and the calls need, and the moves between them:
// a registration "ok" moves the login to the dialpad; "failed" moves any
// screen to the login, except while a call still needs its screen (the login
// follows once the calls are over).  The shell moves only when the screen the
// calls ask for changes, so a report about another call does not take the
// user away; a call released goes back to the dialpad (or the login).

// The call's state as the page's face (window.ZXApp.activeCall) names it.
const ACTIVE_STATES = { ringing: 'incoming', answering: 'incoming', dialing: 'dialing', connected: 'connected' };

/**
 * account, calls: the page's owners; show(name) and visibleScreen(): the
 * router's; active(call): told the call shown ({ remote, display, state, id },
 * or null) after every change of the calls.
 */
export function followScreens({ account, calls, show, visibleScreen, active = () => {} }) {
  account.subscribe((state) => {
    const visible = visibleScreen();
    if (state === 'ok') {
      if (!visible || visible === 'login') show('dialpad');
    } else if (state === 'failed') {
      if (visible !== 'login' && !calls.screen()) show('login');
    }
  });

  // The screen the calls asked for last.
  let callScreen = null;

  /** After any change of the calls; `released`: a call has just gone. */
  function follow(released = false) {
    const wanted = calls.screen();
    const shown = wanted === 'incoming' ? calls.waiting() : calls.front();
    const call = shown && { remote: shown.remote, display: shown.display, state: ACTIVE_STATES[shown.state], id: shown.id };
    active(call || null);
    if (wanted && wanted !== callScreen) show(wanted);
    else if (!wanted && (released || callScreen)) show(account.state() === 'failed' ? 'login' : 'dialpad');
    callScreen = wanted;
  }
  return { follow };
}
