// The devices of the calls that are up: a microphone chosen during a call
// reaches every call at once (a fresh capture opened by the device's id, put
// in the sender's place: no renegotiation), and so does a speaker (the
// players' output, js/sip/media.js).  A capture the sound server moved to
// another device after its own was pulled out delivers sound in blips;
// asking for the default again gives the same broken capture, so the page
// names the device to move to by its id.

const audioSender = (s) => {
  try {
    return s.connection ? s.connection.getSenders().find((x) => x.track && x.track.kind === 'audio') || null : null;
  } catch (e) {
    return null; // a closed connection lists nothing
  }
};

/**
 * sessions: js/sip/sessions.js's store; media: js/sip/media.js; mixer:
 * js/sip/mixer.js (a mixed call's microphone is inside its mix).
 */
export function createCallDevices({ sessions, media, mixer }) {
  // Gives the call `s` a fresh capture of the microphone `id`, switched on
  // or off as the one it replaces (muted, held).
  async function recapture(s, id) {
    const sender = audioSender(s);
    if (!sender) return;
    const stream = await media.capture(id);
    const track = stream.getAudioTracks()[0];
    if (s.isEnded()) {
      media.release(stream);
      return;
    }
    const old = mixer.mixed(s) ? mixer.microphone(s) : sender.track;
    if (mixer.mixed(s)) {
      mixer.replaceMicrophone(s, track);
    } else {
      track.enabled = old ? old.enabled : true;
      await sender.replaceTrack(track);
    }
    if (old) old.stop();
    // What the call captures now (a camera goes on in its sender, and ends with it).
    sessions.own(s).capture = stream;
  }

  return {
    /**
     * Calls from now on capture from `id` ('' the system's default), and so
     * does every call up or ringing out.  Rejects with the web view's error
     * when the device cannot be opened; the calls keep what they had.
     */
    async setInputDevice(id) {
      await media.setInputDevice(id);
      await Promise.all(sessions.calls().map((s) => recapture(s, media.chosenDevices().input)));
    },
    setOutputDevice: media.setOutputDevice,
  };
}
