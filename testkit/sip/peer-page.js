// The SIP peer's page script: one JsSIP user agent in headless Chromium,
// driven by testkit/sip/peer.js through window.zxPeer.  Everything the agent
// sees is reported through window.zxPeerEvent (bound by the driver) as flat
// records { type, ...fields }.
(function () {
  'use strict';

  let ua = null;
  let domain = '';
  let wss = '';
  let options = { video: false, autoAnswer: false, echo: false };
  const sessions = new Map(); // call id -> RTCSession
  let current = null; // the call operations act on by default
  const hangUpAtRefresh = new Set(); // calls to hang up as their next refresh arrives
  const media = new Map(); // call id -> { stream, element }

  function emit(type, fields) {
    try {
      window.zxPeerEvent(Object.assign({ type }, fields || {}));
    } catch (e) {
      console.error('[peer] event relay failed', e);
    }
  }

  function target(t) {
    t = String(t).trim();
    if (t.startsWith('sip:')) return t;
    return t.includes('@') ? 'sip:' + t : 'sip:' + t + '@' + domain;
  }

  function mediaOptions(video) {
    return {
      mediaConstraints: { audio: true, video: !!video },
      pcConfig: { iceServers: [] },
      rtcOfferConstraints: { offerToReceiveAudio: true, offerToReceiveVideo: !!video },
    };
  }

  // Whether an offer or answer can go out before ICE gathering ends: every
  // media section with a transport of its own (the first of a bundle, or one
  // not bundled) carries a candidate.  On loopback that first host candidate
  // is all there is.
  function candidatesReady(sdp) {
    const [head, ...sections] = sdp.split(/\r\n(?=m=)/);
    const group = /\r\na=group:BUNDLE ([^\r\n]*)/.exec(head);
    const bundled = group ? group[1].split(' ') : [];
    return sections.every((section) => {
      const mid = (/\r\na=mid:(\S+)/.exec(section) || [])[1];
      const carried = bundled.includes(mid) && mid !== bundled[0];
      const rejected = /^m=\S+ 0 /.test(section);
      return carried || rejected || section.includes('\r\na=candidate:');
    });
  }

  function session(id) {
    const s = id ? sessions.get(id) : current;
    if (!s) throw new Error(id ? 'no call ' + id : 'no active call');
    return s;
  }

  // Remote media: every remote stream is played by a media element (Chromium
  // decodes WebRTC audio only for a playing sink, and the level needs it).
  function attachMedia(s, pc) {
    const id = s.id;
    pc.addEventListener('track', (ev) => {
      const stream = ev.streams[0] || new MediaStream([ev.track]);
      let entry = media.get(id);
      if (!entry) {
        const element = document.createElement('video');
        element.autoplay = true;
        element.playsInline = true;
        document.body.appendChild(element);
        entry = { stream: null, element };
        media.set(id, entry);
      }
      if (entry.stream !== stream) {
        entry.stream = stream;
        entry.element.srcObject = stream;
        entry.element.play().catch(() => {});
      }
    });
  }

  // The echo: once the call is up, the received audio becomes what we send.
  function echo(pc) {
    const receiver = pc.getReceivers().find((x) => x.track && x.track.kind === 'audio');
    const sender = pc.getSenders().find((x) => x.track && x.track.kind === 'audio');
    if (receiver && sender) {
      sender.replaceTrack(receiver.track).catch((e) => console.warn('[peer] echo', e));
    }
  }

  function wire(s, originator, replacing) {
    const id = s.id;
    sessions.set(id, s);
    current = s;
    const remote = (s.remote_identity && s.remote_identity.uri && s.remote_identity.uri.user) || '';
    // Every call event names its call: callId (and call, the same, for short).
    const base = () => ({ callId: id, call: id, remote, direction: s.direction });

    // JsSIP waits for the end of ICE gathering before it sends an offer or an
    // answer.
    s.on('icecandidate', (e) => {
      if (candidatesReady(s.connection.localDescription.sdp)) e.ready();
    });

    if (s.connection) attachMedia(s, s.connection);
    s.on('peerconnection', (e) => attachMedia(s, e.peerconnection));

    for (const name of ['connecting', 'sending', 'progress', 'accepted', 'confirmed']) {
      s.on(name, (e) => {
        const f = base();
        if (e && e.response) f.status = e.response.status_code;
        emit(name, f);
        if (name === 'confirmed' && options.echo && s.connection) echo(s.connection);
      });
    }
    const finish = (name) => (e) => {
      const f = base();
      f.cause = e.cause;
      f.originator = e.originator;
      if (e.message && e.message.status_code) f.status = e.message.status_code;
      const m = media.get(id);
      if (m) {
        m.element.srcObject = null;
        m.element.remove();
        media.delete(id);
      }
      sessions.delete(id);
      if (current === s) current = [...sessions.values()].pop() || null;
      emit(name, f);
    };
    s.on('ended', finish('ended'));
    s.on('failed', finish('failed'));
    // A re-INVITE or UPDATE of the far end, once answered: a refresh of the
    // dialog (or of its media).  Only from the answer on does this end send
    // its requests to the far end's new contact, so the event waits for it.
    // Told to hang up at the next refresh, this end sends its BYE in the
    // instant that refresh arrives, before answering it: to the far end's
    // old contact.
    const answered = (name) => (e) => {
      if (hangUpAtRefresh.delete(s)) {
        emit('hungUpAtRefresh', base());
        s.terminate();
        return;
      }
      e.callback = () => emit(name, base());
    };
    s.on('reinvite', answered('reinvite'));
    s.on('update', answered('update'));
    s.on('hold', (e) => emit('hold', Object.assign(base(), { originator: e.originator })));
    s.on('unhold', (e) => emit('unhold', Object.assign(base(), { originator: e.originator })));
    s.on('newDTMF', (e) => {
      if (e.originator === 'remote') emit('newDTMF', Object.assign(base(), { digit: e.dtmf.tone }));
    });
    // An incoming REFER (we are transferred): accept it and call the target;
    // the new call is wired like any other, and once it is up we leave this
    // one, as a transferred phone does.
    s.on('refer', (e) => {
      const to = e.request.refer_to.uri;
      emit('refer', Object.assign(base(), {
        target: to.user || '',
        replaces: to.hasHeader('replaces'),
      }));
      e.accept((next) => next.on('confirmed', () => {
        if (!s.isEnded()) s.terminate();
      }), mediaOptions(options.video));
    });
    // An incoming INVITE that replaces this call (attended transfer): accept it;
    // JsSIP ends this call once the new one is confirmed.
    s.on('replaces', (e) => {
      emit('replaces', base());
      e.accept();
    });

    const to = s._request && s._request.to && s._request.to.uri;
    emit('newRTCSession', Object.assign(base(), { originator, replaces: !!replacing, toDomain: to ? to.host : '' }));
  }

  function start(config) {
    domain = config.domain;
    wss = config.wss;
    options = Object.assign(options, config.options || {});
    const socket = new JsSIP.WebSocketInterface(config.wss);
    ua = new JsSIP.UA({
      sockets: [socket],
      uri: 'sip:' + config.user + '@' + config.domain,
      password: config.password,
      register: false,
      register_expires: 300,
      session_timers: false,
      connection_recovery_min_interval: 1,
      connection_recovery_max_interval: 3,
    });
    ua.on('connected', () => emit('connected'));
    ua.on('disconnected', (e) => emit('disconnected', { error: !!(e && e.error) }));
    ua.on('registered', () => emit('registered'));
    ua.on('unregistered', () => emit('unregistered'));
    ua.on('registrationFailed', (e) => emit('registrationFailed', {
      cause: e.cause || '',
      status: e.response ? e.response.status_code : 0,
    }));
    ua.on('newRTCSession', (e) => {
      const s = e.session;
      if (e.originator === 'local') {
        wire(s, 'local', false);
        return;
      }
      const replacing = !!(e.request && e.request.hasHeader('replaces'));
      wire(s, 'remote', replacing);
      if (options.autoAnswer || replacing) {
        setTimeout(() => {
          if (s.isInProgress() && !s.isEnded()) s.answer(mediaOptions(options.video));
        }, 0);
      }
    });
    ua.on('newMessage', (e) => {
      if (e.originator !== 'remote') return;
      emit('newMessage', {
        from: (e.request.from && e.request.from.uri && e.request.from.uri.user) || '',
        body: e.request.body || '',
        contentType: e.request.getHeader('Content-Type') || '',
      });
    });
    ua.start();
  }

  // The call's peer connection, for the driver's audio level; null before
  // the call has one.
  function connection(id) {
    return session(id).connection || null;
  }

  async function remoteHasVideo(id) {
    const s = session(id);
    const pc = s.connection;
    if (!pc) return false;
    const live = pc.getReceivers().some((r) => r.track && r.track.kind === 'video'
      && r.track.readyState === 'live' && !r.track.muted);
    if (!live) return false;
    const stats = await pc.getStats();
    let frames = 0;
    stats.forEach((r) => {
      if (r.type === 'inbound-rtp' && r.kind === 'video') frames += r.framesDecoded || 0;
    });
    return frames > 0;
  }

  window.zxPeer = {
    start,
    // Registers once the WebSocket is up (JsSIP fails a REGISTER sent before).
    register() {
      if (ua.isConnected()) {
        ua.register();
        return;
      }
      const go = () => {
        ua.removeListener('connected', go);
        ua.register();
      };
      ua.on('connected', go);
    },
    unregister() { ua.unregister(); },
    setOptions(o) { Object.assign(options, o); },
    // `offer`: a session description sent instead of the real one;
    // `displayName`: the caller's name in the From header.
    call(to, video, offer, displayName, extraHeaders) {
      const v = video == null ? options.video : video;
      const s = ua.call(target(to), Object.assign(mediaOptions(v),
        displayName == null ? {} : { fromDisplayName: displayName },
        extraHeaders == null ? {} : { extraHeaders }));
      if (offer != null) {
        s.on('sdp', (e) => {
          if (e.originator === 'local' && e.type === 'offer') e.sdp = offer;
        });
      }
      return s.id;
    },
    answer(id, video) {
      const s = id ? session(id) : [...sessions.values()].reverse()
        .find((x) => x.direction === 'incoming' && x.isInProgress());
      if (!s) throw new Error('no ringing call');
      s.answer(mediaOptions(video == null ? options.video : video));
      return s.id;
    },
    // Answers the ringing call (or id) with 183 Session Progress carrying a
    // session description of its own: early media from a second peer
    // connection sending the fake microphone, as an announcement would.  It
    // goes away when the call is answered or ends.
    async earlyMedia(id) {
      const s = session(id);
      const pc = new RTCPeerConnection({ iceServers: [] });
      const mic = await navigator.mediaDevices.getUserMedia({ audio: true });
      mic.getTracks().forEach((track) => pc.addTrack(track, mic));
      await pc.setRemoteDescription({ type: 'offer', sdp: s._request.body });
      await pc.setLocalDescription(await pc.createAnswer());
      await new Promise((resolve) => {
        const check = () => (pc.iceGatheringState === 'complete' || candidatesReady(pc.localDescription.sdp)) && resolve();
        pc.addEventListener('icecandidate', check);
        pc.addEventListener('icegatheringstatechange', check);
        check();
      });
      const close = () => {
        mic.getTracks().forEach((track) => track.stop());
        pc.close();
      };
      for (const name of ['accepted', 'ended', 'failed']) s.once(name, close);
      s._request.reply(183, 'Session Progress', [`Contact: ${s.contact}`, 'Content-Type: application/sdp'], pc.localDescription.sdp);
    },
    reject(id, status) {
      const s = id ? session(id) : [...sessions.values()].reverse()
        .find((x) => x.direction === 'incoming' && x.isInProgress());
      if (!s) throw new Error('no ringing call');
      s.terminate({ status_code: status || 486 });
    },
    hangup(id) { session(id).terminate(); },
    hangUpAtRefresh(id) { hangUpAtRefresh.add(session(id)); },
    mute(id) { session(id).mute({ audio: true }); },
    unmute(id) { session(id).unmute({ audio: true }); },
    hold(id) { session(id).hold(); },
    unhold(id) { session(id).unhold(); },
    sendDTMF(id, tones) { session(id).sendDTMF(tones); },
    refer(id, to, replacesId) {
      const opts = {};
      if (replacesId) opts.replaces = session(replacesId);
      session(id).refer(target(to), opts);
    },
    isOnHold(id) { return session(id).isOnHold(); },
    currentCall() { return current ? current.id : null; },
    calls() { return [...sessions.keys()]; },
    sendMessage(to, text) {
      return new Promise((resolve) => {
        ua.sendMessage(target(to), text, {
          eventHandlers: {
            succeeded: (e) => resolve({ ok: true, status: e.response ? e.response.status_code : 0 }),
            failed: (e) => resolve({
              ok: false, cause: e.cause || '', status: e.response ? e.response.status_code : 0,
            }),
          },
        });
      });
    },
    connection,
    remoteHasVideo,
    // Registers a second, short-lived user agent with other credentials and
    // reports how that went: { type: 'registered' | 'registrationFailed', ... }.
    tryRegister(user, password) {
      return new Promise((resolve) => {
        const other = new JsSIP.UA({
          sockets: [new JsSIP.WebSocketInterface(wss)],
          uri: 'sip:' + user + '@' + domain,
          password,
          register: true,
          session_timers: false,
        });
        const done = (outcome) => {
          other.stop();
          resolve(outcome);
        };
        // A registration is taken back before the answer.
        other.on('registered', () => {
          other.on('unregistered', () => resolve({ type: 'registered' }));
          other.stop();
        });
        other.on('registrationFailed', (e) => done({
          type: 'registrationFailed',
          cause: e.cause || '',
          status: e.response ? e.response.status_code : 0,
        }));
        other.start();
      });
    },
    stop() {
      if (ua) ua.stop();
    },
  };
})();
