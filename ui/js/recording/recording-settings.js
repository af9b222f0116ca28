// Recording's switches: record every call, and a tone to the other side
// while a call is recorded.  Remembered in the preferences (recordEveryCall,
// recordingTone); the recorder reads them when a call is up and when a
// recording starts or stops.
//
// Nothing here touches the document: the preferences are handed in, so the
// rules run under node as well.

import { loadPrefs, savePrefs } from '../common/prefs.js';

/**
 * prefs: { load(), save(change) } over the stored preferences.
 */
export function createRecordingSettings({ prefs }) {
  const stored = prefs.load();
  const current = {
    everyCall: stored.recordEveryCall === true,
    tone: stored.recordingTone === true,
  };
  const listeners = new Set();

  // `key` of the switches, kept as `prefKey` of the preferences.
  function change(key, prefKey, value) {
    if (current[key] === value) return;
    current[key] = value;
    prefs.save({ [prefKey]: value });
    for (const listener of listeners) listener({ ...current });
  }

  return {
    everyCall: () => current.everyCall,
    tone: () => current.tone,
    setEveryCall: (on) => change('everyCall', 'recordEveryCall', !!on),
    setTone: (on) => change('tone', 'recordingTone', !!on),
    /** listener({ everyCall, tone }) on every change. */
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The page's recording switches, over the stored preferences.
export const recordingSettings = createRecordingSettings({ prefs: { load: loadPrefs, save: savePrefs } });
