'use strict';
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { chromiumFlags } = require('../testkit/app/app');
const { startSoundServer } = require('../testkit/sound_server');

describe('explore', { timeout: 120000 }, () => {
  let sound;
  before(async () => { sound = await startSoundServer(); });
  const rig = useRig(() => ({ peers: ['1002'], env: { ...sound.env, QTWEBENGINE_CHROMIUM_FLAGS: chromiumFlags({ fakeDevices: false }) } }));
  after(() => sound.stop());
  test('devices', async () => {
    console.log(JSON.stringify(await rig.phone.audioDevices(), null, 1));
  });
});
