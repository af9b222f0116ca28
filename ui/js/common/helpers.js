// Page helpers shared by the screens: escaping, initials, the time formats
// and coalesced rendering.  Nothing here touches the document when the module is
// imported, so the rules run under node as well.

// ---------------------------------------------------------------- markup

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// For the rare markup string that carries data; created nodes and
// textContent are preferred.
export function escapeHtml(value) {
  return String(value === undefined || value === null ? '' : value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// Props the web view does not copy from a property to its attribute, set as
// attributes: `role`, `for` (`htmlFor`) and every `aria*` (`ariaLabel` is
// aria-label).
function attributeName(key) {
  if (key === 'role' || key === 'for') return key;
  if (key === 'htmlFor') return 'for';
  if (/^aria-/.test(key)) return key;
  if (/^aria[A-Z]/.test(key)) return 'aria-' + key.slice(4).toLowerCase();
  return null;
}

// Builds an element: `props` are assigned as properties (`className`,
// `textContent`, `title`, ...) except `dataset` and `style`, which are merged,
// and the attributes above (left out when null or undefined); children are
// nodes or texts (texts become text nodes, never markup).
export function el(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    const attribute = attributeName(key);
    if (attribute) {
      if (value !== null && value !== undefined) node.setAttribute(attribute, String(value));
    } else if (key === 'dataset' || key === 'style') Object.assign(node[key], value);
    else node[key] = value;
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child);
  }
  return node;
}

// Two upper-case letters or digits of a peer, "#" when it has none.
export function initials(peer) {
  const kept = String(peer || '?').replace(/[^A-Za-z0-9]/g, '').slice(0, 2).toUpperCase();
  return kept || '#';
}

// ---------------------------------------------------------------- times

const MINUTE = 60000;
const HOUR = 3600000;
const DAY = 86400000;
const DASH = '\u2014';

// A call's connected seconds: "45s", "1m 0s", "62m 5s"; "—" for none.
export function formatDuration(seconds) {
  const s = Math.floor(Number(seconds));
  if (!Number.isFinite(s) || s < 1) return DASH;
  const m = Math.floor(s / 60);
  const r = s % 60;
  return m === 0 ? `${r}s` : `${m}m ${r}s`;
}

// When a call was stored (`timestamp` in whole seconds), relative to `nowMs`;
// empty for a missing or zero timestamp.
export function relativeDate(timestamp, nowMs = Date.now(), locale = undefined) {
  const t = Number(timestamp);
  if (!t || !Number.isFinite(t)) return '';
  const moment = t * 1000;
  const d = nowMs - moment;
  if (d < MINUTE) return 'Just now';
  if (d < HOUR) return `${Math.floor(d / MINUTE)}m ago`;
  if (d < DAY) return `${Math.floor(d / HOUR)}h ago`;
  if (d < 2 * DAY) return 'Yesterday';
  return new Date(moment).toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}

const two = (n) => String(n).padStart(2, '0');

// Whole seconds from `timeMs` to `nowMs`, or null for a time that is no number.
function ageSeconds(timeMs, nowMs) {
  const t = Number(timeMs);
  if (!Number.isFinite(t)) return null;
  return Math.floor((nowMs - t) / 1000);
}

// The chats list's time: "now", "5m", "3h", else day/month ("04/03").
export function listTime(timeMs, nowMs = Date.now()) {
  const d = ageSeconds(timeMs, nowMs);
  if (d === null) return '';
  if (d < 60) return 'now';
  if (d < 3600) return `${Math.floor(d / 60)}m`;
  if (d < 86400) return `${Math.floor(d / 3600)}h`;
  const date = new Date(Number(timeMs));
  return `${two(date.getDate())}/${two(date.getMonth() + 1)}`;
}

// A bubble's time: "now", "5m", else the time of day ("09:05").
export function threadTime(timeMs, nowMs = Date.now()) {
  const d = ageSeconds(timeMs, nowMs);
  if (d === null) return '';
  if (d < 60) return 'now';
  if (d < 3600) return `${Math.floor(d / 60)}m`;
  const date = new Date(Number(timeMs));
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function unreadLabel(count) {
  return count > 99 ? '99+' : String(count);
}

// ---------------------------------------------------------------- rendering

// Runs `fn` at once, then at most once every `ms` however often the answer
// is called meanwhile: calls during the wait fold into one run at its end.
export function coalesced(fn, ms = 100, setTimer = setTimeout) {
  let waiting = false;
  let again = false;
  const run = () => {
    setTimer(tick, ms);
    fn();
  };
  const tick = () => {
    if (!again) {
      waiting = false;
      return;
    }
    again = false;
    run();
  };
  return () => {
    if (waiting) {
      again = true;
      return;
    }
    waiting = true;
    run();
  };
}
