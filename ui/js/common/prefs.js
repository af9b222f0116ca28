// The user's preferences, kept in local storage under zx_prefs_v1 as one
// JSON object: the devices ({ input: { id, name }, output: { id, name } }),
// the ringtone's switch (ringtone), do not disturb and automatic answer (dnd,
// answerAfter, obeyIntercom), the window's switches (keepRunning,
// startAtLogin) and recording's (recordEveryCall, recordingTone).  An unreadable value counts as no preferences.

const PREFS_KEY = 'zx_prefs_v1';

export function loadPrefs() {
  try {
    const value = JSON.parse(localStorage.getItem(PREFS_KEY));
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch (e) {
    return {};
  }
}

// Merges `change` into the preferences; a key set to undefined is removed.
export function savePrefs(change) {
  const prefs = { ...loadPrefs(), ...change };
  for (const key of Object.keys(prefs)) if (prefs[key] === undefined) delete prefs[key];
  try {
    localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
  } catch (e) {
    console.warn('[settings] saving preferences failed:', e);
  }
}
