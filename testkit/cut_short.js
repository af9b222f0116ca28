// Says that a test was cut short by its time limit ('test', with its name),
// so that what the test kit started for it can be reported and ended:
// testkit/time_limit.js tells, testkit/app/app.js listens.
'use strict';

const { EventEmitter } = require('node:events');

module.exports = new EventEmitter();
