// The desktop entry and the AppStream metadata: each valid by its own tool,
// and the two telling the same story (URL schemes, names, current release).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const APP_ID = 'com.zirvex.phone';
const desktopPath = `${root}packaging/${APP_ID}.desktop`;
const metainfoPath = `${root}packaging/${APP_ID}.metainfo.xml`;

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  if (result.error) throw result.error;
  return { status: result.status, output: result.stdout + result.stderr };
}

// The keys of the [Desktop Entry] group.
function desktopEntry(text) {
  const entry = {};
  let inGroup = false;
  for (const line of text.split('\n')) {
    if (line.startsWith('[')) inGroup = line === '[Desktop Entry]';
    else if (inGroup && line.includes('=') && !line.startsWith('#')) {
      const at = line.indexOf('=');
      entry[line.slice(0, at)] = line.slice(at + 1);
    }
  }
  return entry;
}

const all = (text, re) => [...text.matchAll(re)].map((m) => m[1]);

test('desktop-file-validate finds nothing to say about the desktop entry', () => {
  const { status, output } = run('desktop-file-validate', [desktopPath]);
  assert.equal(output, '');
  assert.equal(status, 0);
});

test('appstreamcli validates the metadata strictly, offline', () => {
  const { status, output } = run('appstreamcli', ['validate', '--strict', '--no-net', metainfoPath]);
  assert.equal(status, 0, output);
});

test('the metadata and the desktop entry agree', () => {
  const entry = desktopEntry(readFileSync(desktopPath, 'utf8'));
  const metainfo = readFileSync(metainfoPath, 'utf8');
  const entryTypes = entry.MimeType.split(';').filter(Boolean).sort();
  assert.ok(entryTypes.includes('x-scheme-handler/zirvex'), entry.MimeType);
  assert.deepEqual(all(metainfo, /<mediatype>([^<]+)<\/mediatype>/g).sort(), entryTypes);
  assert.deepEqual(all(metainfo, /<id>([^<]+)<\/id>/g), [APP_ID]);
  assert.deepEqual(all(metainfo, /<launchable type="desktop-id">([^<]+)</g), [`${APP_ID}.desktop`]);
  assert.equal(entry.Icon, APP_ID);
  assert.equal(all(metainfo, /<name>([^<]+)<\/name>/g)[0], entry.Name);
  assert.equal(entry.Exec.split(' ')[0], all(metainfo, /<binary>([^<]+)<\/binary>/g)[0]);
});

test('the newest release in the metadata is the version being built', () => {
  const version = /project\(\w+ VERSION ([0-9.]+)/.exec(readFileSync(`${root}CMakeLists.txt`, 'utf8'))[1];
  const releases = all(readFileSync(metainfoPath, 'utf8'), /<release version="([^"]+)"/g);
  assert.equal(releases[0], version);
});
