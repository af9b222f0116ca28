// A call recording played in the window: the history's player, with the
// file's name, an audio player with its controls, "Show in folder" (the
// desktop's file manager, by the host) and Close.  The host answers the
// file by its name only (its "recordings" table).

import { ZX } from '../bridge.js';
import { el } from '../common/helpers.js';

const TYPES = { webm: 'audio/webm', ogg: 'audio/ogg' };

function bytesOf(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** slot: where the player goes (hidden until a recording is played). */
export function createRecordingPlayer(slot) {
  const title = el('div', { className: 'recording-player-name' });
  const audio = el('audio', { id: 'recording-audio', controls: true });
  const problem = el('div', { className: 'recording-player-error hidden', role: 'alert' });
  const reveal = el('button', { id: 'recording-reveal', className: 'zx-btn zx-btn-muted', textContent: 'Show in folder' });
  const close = el('button', { id: 'recording-close', className: 'zx-btn zx-btn-muted', textContent: 'Close' });
  const panel = el('div', {
    id: 'recording-player', className: 'recording-player hidden', role: 'region', ariaLabel: 'Recording',
  }, [title, audio, problem, el('div', { className: 'recording-player-buttons' }, [reveal, close])]);
  slot.replaceChildren(panel);

  let shown = null; // the name played
  let url = null;
  let ticket = 0; // only the latest choice is played

  function say(text) {
    problem.textContent = text;
    problem.classList.toggle('hidden', !text);
  }

  function unload() {
    audio.pause();
    audio.removeAttribute('src');
    audio.load();
    if (url) URL.revokeObjectURL(url);
    url = null;
  }

  async function play(name) {
    const mine = ++ticket;
    unload();
    shown = name;
    title.textContent = name;
    say('');
    panel.classList.remove('hidden');
    try {
      const file = await ZX.recordings.read(name);
      if (mine !== ticket) return;
      url = URL.createObjectURL(new Blob([bytesOf(file.data)], { type: TYPES[file.type] || TYPES.webm }));
      audio.src = url;
      await audio.play();
    } catch (e) {
      if (mine === ticket) say(typeof e === 'string' ? e : 'The recording cannot be played');
    }
  }

  function hide() {
    ticket++;
    unload();
    shown = null;
    panel.classList.add('hidden');
  }

  reveal.addEventListener('click', () => {
    if (shown) ZX.recordings.reveal(shown).catch((e) => say(String(e)));
  });
  close.addEventListener('click', hide);

  return { play, close: hide };
}
