// The microphone and speaker lists, as Settings and the call screen's
// audio panel show them: the devices the owner lists (js/desktop/devices.js),
// the one in use chosen (else the first), or a placeholder while listing,
// when listing failed or when there is none.

import { el } from '../common/helpers.js';

const EMPTY = { input: 'No microphones found', output: 'No speakers found' };

const option = (d) => el('option', { value: String(d.id), textContent: String(d.name || d.id) });
const placeholder = (select, text) => select.replaceChildren(el('option', { value: '', textContent: text }));

function fill(select, devices, kind) {
  const listed = devices.list(kind);
  if (listed.length === 0) {
    placeholder(select, EMPTY[kind]);
    return;
  }
  select.replaceChildren(...listed.map(option));
  select.value = String((devices.chosen(kind) || listed[0]).id);
}

/** Renders `lists` ({ input, output, ring }: select elements, each optional) from `devices`. */
export function showDeviceLists(devices, lists) {
  const status = devices.status();
  for (const [kind, select] of Object.entries(lists)) {
    if (!select) continue;
    if (status !== 'ready') {
      placeholder(select, status === 'failed' ? 'Failed to load devices' : 'Loading\u2026');
    } else if (kind === 'ring') {
      // "Same as calls", then the speakers.
      const same = el('option', { value: '', textContent: 'Same as calls' });
      select.replaceChildren(same, ...devices.list('ring').map(option));
      select.value = devices.chosen('ring') ? String(devices.chosen('ring').id) : '';
    } else {
      fill(select, devices, kind);
    }
  }
}

/** Sends a change of `lists` to the owner: a choice of a device, never of a placeholder. */
export function chooseFromLists(devices, lists) {
  for (const [kind, select] of Object.entries(lists)) {
    select.addEventListener('change', () => {
      if (devices.status() === 'ready' && (select.value || kind === 'ring')) devices.choose(kind, select.value);
    });
  }
}
