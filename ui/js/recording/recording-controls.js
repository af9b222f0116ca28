// The call screen's part of recording: the Record toggle, the red
// "Recording" mark with the time recorded (m:ss) while the recorder runs,
// and why a recording could not be saved (the call goes on).  It renders what
// the page's recorder (js/recording/recorder.js) answers.

import { recorder } from '../calls/page-calls.js';

export const formatRecorded = (ms) => {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
};

/** button: the Record toggle; mark, time: the mark and its time; problem: the error line. */
export function showRecording({ button, mark, time, problem }) {
  let timer = null;

  function render() {
    const { recording, since, error } = recorder.state();
    button.classList.toggle('active', recording);
    button.setAttribute('aria-pressed', String(recording));
    button.title = recording ? 'Stop recording' : 'Record';
    mark.classList.toggle('hidden', !recording);
    time.textContent = formatRecorded(since === null ? 0 : Date.now() - since);
    if (recording && timer === null) timer = setInterval(render, 500);
    if (!recording) {
      clearInterval(timer);
      timer = null;
    }
    problem.textContent = error;
    problem.classList.toggle('hidden', !error);
  }
  recorder.subscribe(render);
  button.addEventListener('click', () => recorder.toggle());
  render();
}
