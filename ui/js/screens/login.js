// The login screen: checks the three fields, saves the account, registers,
// and turns the registration outcome into feedback: the failure, and one
// line saying which failure it was.  It never navigates.
// Where the system has no credential store to keep the password in, the
// account still signs in for this run, and one line under the form says so.

import { registrationFailureLine } from '../common/failure-texts.js';
import { account } from '../account/page-account.js';

const NOT_REMEMBERED = 'No keyring: this password will not be remembered.';

export function mount(root) {
  root.innerHTML = `
    <div class="login-logo-wrap">
      <h1 class="zx-sr-only">Sign in</h1>
      <div class="zx-logo">zirvex<span>phone</span></div>
      <div class="login-subtitle">SIP Softphone</div>
    </div>
    <div class="login-form">
      <div class="zx-field">
        <label class="zx-label" for="login-domain">Domain</label>
        <input class="zx-input" id="login-domain" type="text" autocomplete="off" spellcheck="false">
      </div>
      <div class="zx-field">
        <label class="zx-label" for="login-ext">Extension</label>
        <input class="zx-input" id="login-ext" type="text" placeholder="1001" autocomplete="off" spellcheck="false" inputmode="numeric">
      </div>
      <div class="zx-field">
        <label class="zx-label" for="login-pass">Password</label>
        <input class="zx-input" id="login-pass" type="password" placeholder="••••••••" autocomplete="current-password">
      </div>
      <div id="login-error" class="login-error" role="alert"></div>
      <div id="login-reason" class="login-reason hidden"></div>
      <button id="login-connect" class="zx-btn zx-btn-primary">Connect</button>
      <div id="login-note" class="login-note hidden" role="status"></div>
    </div>
    <div class="login-footer">Provisioned via portal? <a id="login-portal" target="_blank">Get your SIP link</a></div>`;

  const domainInput = root.querySelector('#login-domain');
  const extInput = root.querySelector('#login-ext');
  const passInput = root.querySelector('#login-pass');
  const errorBox = root.querySelector('#login-error');
  const reasonLine = root.querySelector('#login-reason');
  const note = root.querySelector('#login-note');
  const button = root.querySelector('#login-connect');
  domainInput.placeholder = 'yourpbx.' + (window.ZX_PROVIDER_DOMAIN || '');
  root.querySelector('#login-portal').href = window.ZX_PORTAL || '';

  const showError = (message, reason = '') => {
    errorBox.textContent = message;
    errorBox.classList.add('visible');
    reasonLine.textContent = reason;
    reasonLine.classList.toggle('hidden', !reason);
  };
  const clearError = () => {
    errorBox.textContent = '';
    errorBox.classList.remove('visible');
    reasonLine.textContent = '';
    reasonLine.classList.add('hidden');
  };
  const showNote = (text) => {
    note.textContent = text;
    note.classList.toggle('hidden', !text);
  };
  const setLoading = (on) => {
    button.disabled = on;
    button.textContent = on ? 'Connecting…' : 'Connect';
  };

  async function connect() {
    clearError();
    showNote('');
    const domain = domainInput.value.trim();
    const extension = extInput.value.trim();
    const password = passInput.value;
    const checks = [
      [domain, 'Domain is required.', domainInput],
      [extension, 'Extension is required.', extInput],
      [password, 'Password is required.', passInput],
    ];
    for (const [value, message, input] of checks) {
      if (!value) {
        showError(message);
        input.focus();
        return;
      }
    }
    setLoading(true);
    try {
      const saved = await account.signIn(domain, extension, password);
      // Saved for this run only: the host has logged why.
      if (saved && saved.remembered === false) showNote(NOT_REMEMBERED);
    } catch (e) {
      console.error('[login] register error:', e);
      const message = e && typeof e.message === 'string' && e.message ? e.message : e ? String(e) : 'Connection failed.';
      showError(message);
      setLoading(false);
    }
  }

  button.addEventListener('click', connect);
  // Leaving the domain field opens the connection: the sign-in then only registers.
  domainInput.addEventListener('change', () => account.prepare(domainInput.value));
  for (const input of [domainInput, extInput, passInput]) {
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !button.disabled) connect();
    });
  }

  function showState(state, raw) {
    if (state === 'failed') {
      const domain = raw.domain || domainInput.value.trim();
      showError('Registration failed. Check credentials and try again.', registrationFailureLine(raw, domain));
      // The account that failed is the one to correct (also when the phone
      // was signed in by a saved account or a portal link).
      if (raw.domain) domainInput.value = raw.domain;
      if (raw.extension) extInput.value = raw.extension;
      setLoading(false);
    } else if (state === 'ok') {
      clearError();
      setLoading(false);
    }
  }
  account.subscribe(showState);
  showState(account.state(), account.lastReport());
}
