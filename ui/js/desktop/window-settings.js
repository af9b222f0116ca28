// The window's switches: keep running in the tray when the window is closed
// (on unless turned off) and start at login.  The host carries them out (it
// keeps the autostart entry); they are remembered in the preferences
// (keepRunning, startAtLogin) and handed to the host again at every start.
//
// Nothing here touches the document: the host's shell requests and the
// preferences are handed in.

import { ZX } from '../bridge.js';
import { loadPrefs, savePrefs } from '../common/prefs.js';

/**
 * shell: { settings(keepRunning, startAtLogin) }, as ZX.shell; prefs:
 * { load(), save(change) }.
 */
export function createWindowSettings({ shell, prefs }) {
  const stored = () => {
    const kept = prefs.load();
    return { keepRunning: kept.keepRunning !== false, startAtLogin: kept.startAtLogin === true };
  };

  return {
    /** The switches as remembered: { keepRunning, startAtLogin }. */
    current: stored,
    /** At the page's start: the host hears the remembered switches. */
    start() {
      const { keepRunning, startAtLogin } = stored();
      return shell.settings(keepRunning, startAtLogin)
        .catch((e) => console.warn('[settings] window settings refused:', e));
    },
    /** The user's choice: remembered once the host has taken it; a refusal rejects and changes nothing. */
    async change({ keepRunning, startAtLogin }) {
      await shell.settings(!!keepRunning, !!startAtLogin);
      prefs.save({ keepRunning: !!keepRunning, startAtLogin: !!startAtLogin });
    },
  };
}

// The page's switches, over the facade ZX (js/bridge.js).
export const windowSettings = createWindowSettings({
  shell: { settings: (keepRunning, startAtLogin) => ZX.shell.settings(keepRunning, startAtLogin) },
  prefs: { load: loadPrefs, save: savePrefs },
});
