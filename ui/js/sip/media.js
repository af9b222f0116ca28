// The media of calls: the microphone and camera a call captures, the remote
// audio and video it plays, and the devices chosen for both.  Calls are known
// here only as owners of a remote stream (the library's call objects); which
// call is which belongs to the sessions.

/**
 * devices: the web view's media devices (getUserMedia, enumerateDevices);
 * document: where the playback and remote video elements go; MediaStream:
 * the web view's stream constructor.
 */
export function createMedia({ devices, document, MediaStream }) {
  let inputId = ''; // the chosen microphone, '' for the system's default
  let outputId = ''; // the chosen speaker, '' for the system's default
  let playback = null;
  let remoteVideo = null;
  let videoOwner = null; // the call whose video the remote video element shows
  const remote = new WeakMap(); // call -> its remote stream
  const apart = new Map(); // call -> the audio element it is heard on beside the others (a conference)
  const attached = new WeakSet(); // peer connections whose remote media is wired

  // The chosen microphone when it is there; another one rather than a failed
  // call when it has gone.
  const audioConstraint = () => (inputId ? { deviceId: { ideal: inputId } } : true);

  // Opens the microphone (and the camera, when video is wanted) before a call
  // is placed or answered, so that a missing or blocked microphone is known,
  // by the web view's own error, before anything is sent.  A camera that
  // cannot be opened leaves the call audio-only.  Rejects with the web view's
  // error.
  async function open(video) {
    const stream = await devices.getUserMedia({ audio: audioConstraint() });
    let withVideo = false;
    if (video) {
      try {
        const camera = await devices.getUserMedia({ video: true });
        camera.getVideoTracks().forEach((track) => stream.addTrack(track));
        withVideo = true;
      } catch (e) {
        console.warn('[engine] camera for the call:', e && e.name);
      }
    }
    return { stream, video: withVideo };
  }

  // Ends a capture that no call took.
  const release = (stream) => stream.getTracks().forEach((track) => track.stop());

  // A call's own capture ends with it (the library stops only what it opened
  // itself), with whatever its connection still sends.
  function stopCapture(capture, connection) {
    const tracks = new Set(capture ? capture.getTracks() : []);
    try {
      if (connection) connection.getSenders().forEach((sender) => sender.track && tracks.add(sender.track));
    } catch (e) {
      // a closed connection lists nothing
    }
    tracks.forEach((track) => track.stop());
  }

  // A new element plays on the chosen output; where the web view refuses,
  // it plays on the default and setOutputDevice reports the refusal.
  async function applyOutput(element) {
    if (typeof element.setSinkId !== 'function' || element.sinkId === outputId) return;
    try {
      await element.setSinkId(outputId);
    } catch (e) {
      console.warn('[engine] output not set:', e && e.name);
    }
  }

  // Points `element` at the chosen output.  The web view refuses to move an
  // element that has played a call before (AbortError): a fresh copy takes
  // its place and its stream.  Answers the element that plays; throws the
  // refusal when the copy is refused too, and the element stays.  (A player
  // moved during a call is silent for about two seconds in this web view: it
  // shares one renderer among the elements of a stream, which is reopened.)
  async function moved(element) {
    if (!element || typeof element.setSinkId !== 'function' || element.sinkId === outputId) return element;
    try {
      await element.setSinkId(outputId);
      return element;
    } catch (refusal) {
      const fresh = element.cloneNode(false);
      try {
        await fresh.setSinkId(outputId);
      } catch (e) {
        throw refusal;
      }
      fresh.srcObject = element.srcObject;
      element.replaceWith(fresh);
      element.srcObject = null;
      if (fresh.srcObject) fresh.play().catch((e) => console.warn('[engine] player not started:', e && e.name));
      return fresh;
    }
  }

  function audioElement() {
    const audio = document.createElement('audio');
    audio.autoplay = true;
    audio.controls = false;
    document.body.appendChild(audio);
    applyOutput(audio);
    return audio;
  }

  function playbackElement() {
    if (!playback) playback = audioElement();
    return playback;
  }

  // Shown only while a call has remote video; the style sheet keeps it clear
  // of the call screen's controls.
  function remoteVideoElement() {
    if (!remoteVideo) {
      const video = document.createElement('video');
      video.id = 'zx-remote-video';
      video.autoplay = true;
      video.playsInline = true;
      video.style.display = 'none'; // placed by the style sheet, above the call screen's controls
      document.body.appendChild(video);
      remoteVideo = video;
      applyOutput(video);
    }
    return remoteVideo;
  }

  function hideRemoteVideo() {
    videoOwner = null;
    if (!remoteVideo) return;
    remoteVideo.style.display = 'none';
    remoteVideo.srcObject = null;
  }

  // Plays a call's remote stream: the call answered or resumed last is the
  // one heard (the others are on hold).
  function show(call) {
    const stream = remote.get(call);
    if (!stream) return;
    if (apart.has(call)) {
      apart.get(call).srcObject = stream;
      return;
    }
    if (stream.getVideoTracks().some((t) => t.readyState === 'live')) {
      const video = remoteVideoElement();
      if (video.srcObject !== stream) video.srcObject = stream;
      video.style.display = 'block';
      videoOwner = call;
    } else {
      if (videoOwner === call) hideRemoteVideo();
      const audio = playbackElement();
      if (audio.srcObject !== stream) audio.srcObject = stream;
    }
  }

  // Plays what the call's peer connection `pc` receives, from its first track on.
  function attachRemote(call, pc) {
    if (!pc || attached.has(pc)) return;
    attached.add(pc);
    pc.addEventListener('track', (event) => {
      const stream = event.streams && event.streams[0];
      if (!stream) return;
      remote.set(call, stream);
      show(call);
      // Video dropped by a renegotiation: back to audio only.
      stream.addEventListener('removetrack', () => show(call));
      event.track.addEventListener('ended', () => show(call));
    });
  }

  /**
   * Hears the call on an audio element of its own (`on`), beside the other
   * calls of a conference, or back as calls are heard one at a time.  Being
   * played also makes its remote audio reach the mixer: the web view feeds
   * a remote stream's audio to Web Audio only while an element plays it.
   */
  function hearApart(call, on) {
    const stream = remote.get(call);
    if (on && !apart.has(call)) {
      apart.set(call, audioElement());
      if (playback && playback.srcObject === stream) playback.srcObject = null;
      show(call);
    } else if (!on && apart.has(call)) {
      dropApart(call);
      show(call);
    }
  }

  function dropApart(call) {
    const element = apart.get(call);
    if (!element) return;
    element.srcObject = null;
    element.remove();
    apart.delete(call);
  }

  // A call that ended shows its video no more, nor is heard apart; its
  // tracks ending later take no element from a call still up.
  function forget(call) {
    if (videoOwner === call) hideRemoteVideo();
    dropApart(call);
    // A stream left on the element would keep the ended call and its connection alive.
    if (playback && playback.srcObject === remote.get(call)) playback.srcObject = null;
    remote.delete(call);
  }

  // Adds or removes the camera track before the re-offer: the library's
  // renegotiation does not acquire or drop media by itself.  Rejects with the
  // web view's error when the camera cannot be opened.
  async function updateCamera(pc, on) {
    const senders = pc.getSenders().filter((s) => s.track && s.track.kind === 'video');
    if (!on) {
      senders.forEach((s) => {
        s.track.stop();
        pc.removeTrack(s);
      });
      return;
    }
    if (senders.length) return;
    const camera = await devices.getUserMedia({ video: true });
    const stream = new MediaStream(pc.getSenders().map((s) => s.track).filter(Boolean));
    camera.getVideoTracks().forEach((track) => {
      stream.addTrack(track);
      pc.addTrack(track, stream);
    });
  }

  async function listAudioDevices() {
    try {
      // Until access is granted the web view hides device names; the
      // microphone is released again at once.
      const probe = await devices.getUserMedia({ audio: true });
      probe.getTracks().forEach((t) => t.stop());
    } catch (e) {
      // listed without names
    }
    const all = await devices.enumerateDevices();
    return all
      .filter((d) => d.kind === 'audioinput' || d.kind === 'audiooutput')
      .map((d) => ({ id: d.deviceId, name: d.label || d.kind, kind: d.kind === 'audioinput' ? 'input' : 'output' }));
  }

  function setInputDevice(id) {
    inputId = id === undefined || id === null ? '' : String(id);
    return Promise.resolve();
  }

  // Every player follows; rejects with the web view's refusal of a player
  // that could not be moved, after moving the others.
  async function setOutputDevice(id) {
    outputId = id === undefined || id === null ? '' : String(id);
    playbackElement();
    const refusals = [];
    const move = (element) => moved(element).catch((e) => {
      refusals.push(e);
      return element;
    });
    playback = await move(playback);
    remoteVideo = await move(remoteVideo);
    for (const [call, element] of apart) apart.set(call, await move(element));
    if (refusals.length) throw refusals[0];
  }

  // A fresh capture of the microphone `id` ('' the system's default), opened
  // by its id.
  const capture = (id) => devices.getUserMedia({ audio: id ? { deviceId: { exact: id } } : true });

  // The devices calls use: the chosen microphone and speaker ('' for the default).
  const chosenDevices = () => ({ input: inputId, output: outputId });

  return {
    audioConstraint, open, release, stopCapture, attachRemote, show, hearApart, forget, updateCamera,
    listAudioDevices, setInputDevice, setOutputDevice, chosenDevices, capture,
  };
}
