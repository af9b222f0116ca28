// The account: the one owner of the signed-in domain and extension and of
// the registration state as the page sees it.  It runs the boot path (a
// portal token, else the saved account, else the login), signs in (the
// account saved first while the connection opens, then registered), signs in
// through the portal, and signs out.  Every part of the page asks it for
// the domain; it alone writes the
// page-wide `_zxDomain` and sends the `zx:registration` notification, for
// readers outside the page's modules.
//
// Nothing here touches the document: the facade, the page-wide object and
// the notifier are handed in, so the rules run under node as well.

// The registration states the engine (or a host engine) reports, in the
// page's one vocabulary: "none", "progress", "ok", "failed" and
// "disconnected" (signed in, but offline until the connection is back).
const STATES = {
  ok: 'ok', registered: 'ok',
  failed: 'failed', error: 'failed',
  progress: 'progress', in_progress: 'progress',
  cleared: 'none', none: 'none',
  disconnected: 'disconnected',
};

export const pageState = (reported) => {
  const text = String(reported || '').toLowerCase();
  return STATES[text] || text;
};

// The registration badge: its code, its look and its words for each page
// state; rules read the code, the dialpad shows the look and the words.
const BADGES = {
  ok: ['registered', 'ok', 'Registered'],
  progress: ['connecting', 'busy', 'Connecting'],
  failed: ['failed', 'fail', 'Failed'],
};
export const registrationBadge = (state) => {
  const [code, look, text] = Object.hasOwn(BADGES, state) ? BADGES[state] : ['offline', null, 'Offline'];
  return { code, look, text };
};

const complete = (c) => !!(c && c.domain && c.extension && c.password);

/**
 * facade: ZX (saveCredentials, connectEarly, connectAhead, dropAhead, register,
 * unregister, handleToken, loadCredentials, clearCredentials).
 * page: where the page-wide values live (window).
 * notify(name, detail): sends a document notification.
 */
export function createAccount({ facade, page = {}, notify }) {
  // `raw`: the engine's last report, as it said it.
  const current = { domain: '', extension: '', state: 'none', raw: {} };
  const listeners = new Set();
  const switchListeners = new Set();

  function publish(raw) {
    notify('zx:registration', { state: current.state, raw });
    for (const listener of listeners) listener(current.state, raw);
  }

  // The one place the account, and the page-wide domain, change.  What
  // belonged to the account before (its voicemail, its lamps) hears of it.
  function become(domain, extension) {
    current.domain = String(domain);
    current.extension = String(extension);
    page._zxDomain = current.domain;
    for (const listener of switchListeners) listener(current.domain, current.extension);
  }

  /** Takes one RegistrationState report of the engine; answers the page state. */
  function report(payload) {
    current.state = pageState(payload && payload.state);
    current.raw = payload || {};
    publish(current.raw);
    return current.state;
  }

  const isSignedIn = () => !!current.domain && current.state !== 'none' && current.state !== 'failed';

  // The login holds a domain: the connection to the server opens now, so
  // that the sign-in only registers.
  function prepare(domain) {
    if (String(domain || '').trim() && !isSignedIn()) facade.connectEarly();
  }

  /**
   * Signs in: the account is saved first (the connection opens meanwhile)
   * and registered once the save has answered.  Answers the save's answer
   * ({ remembered: false } when there is no keyring to keep the password).
   * A failure to save or register rejects, and closes what was opened.
   */
  async function signIn(domain, extension, password) {
    performance.mark('zx:sign-in');
    // The connection takes longest: it is asked for first.
    facade.connectAhead(domain, extension, password);
    const saving = facade.saveCredentials(domain, extension, password);
    try {
      const saved = await saving;
      performance.mark('zx:account-saved');
      await register(domain, extension, password);
      return saved;
    } catch (e) {
      facade.dropAhead();
      throw e;
    }
  }

  async function register(domain, extension, password) {
    become(domain, extension);
    await facade.register(domain, extension, password);
  }

  // Starts the registration without waiting for the SIP library (the screen
  // shows "Connecting" meanwhile); a registration that cannot even start is
  // reported as a failed one.
  function startRegistration(domain, extension, password) {
    register(domain, extension, password).catch((e) => {
      console.warn('[account] register error:', e);
      report({ state: 'failed', message: String((e && e.message) || e), domain: current.domain, extension: current.extension });
    });
  }

  /**
   * What a portal token stands for: the account the portal hands over, or
   * null when its answer is incomplete.  The handoff saves it, unless
   * options say { save: false }.
   */
  async function exchange(token, options) {
    const creds = await facade.handleToken(token, options);
    return complete(creds) ? creds : null;
  }

  /**
   * Signs in with the account a portal token stands for; answers whether it
   * did (the registration's outcome comes as reports).
   */
  async function signInWithToken(token) {
    const creds = await exchange(token);
    if (!creds) return false;
    startRegistration(creds.domain, creds.extension, creds.password);
    return true;
  }

  /**
   * The start: the start page's token (or a link's), else the saved
   * account, else nothing.  Answers whether an account was signed in
   * (registration started, not awaited: its outcome comes as reports).
   */
  async function boot(token) {
    if (token) {
      try {
        if (await signInWithToken(token)) return true;
      } catch (e) {
        console.warn('[ZX boot] token handling failed:', e);
      }
    }
    try {
      const creds = await facade.loadCredentials();
      if (complete(creds)) {
        current.state = 'progress';
        startRegistration(creds.domain, creds.extension, creds.password);
        return true;
      }
    } catch (e) {
      console.warn('[ZX boot] loadCredentials failed:', e);
    }
    return false;
  }

  /** Forgets the saved account and stops the registration; failures are logged. */
  async function signOut() {
    try {
      await facade.clearCredentials();
    } catch (e) {
      console.warn('[account] clearCredentials error:', e);
    }
    try {
      await facade.unregister();
    } catch (e) {
      console.warn('[account] unregister error:', e);
    }
    become('', '');
  }

  return {
    report,
    prepare,
    signIn,
    signInWithToken,
    exchange,
    register,
    boot,
    signOut,
    domain: () => current.domain,
    extension: () => current.extension,
    state: () => current.state,
    /** The engine's last registration report, as it said it (a screen built later shows a failure from it). */
    lastReport: () => current.raw,
    /** Whether an account is signed in (registered or trying to be). */
    signedIn: isSignedIn,
    /** listener(state, raw) on every registration report. */
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** listener(domain, extension) when an account is signed in or out ('' and '' then). */
    switched(listener) {
      switchListeners.add(listener);
      return () => switchListeners.delete(listener);
    },
  };
}
