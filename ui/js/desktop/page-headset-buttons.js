// The page's list of USB headsets (js/desktop/headset-buttons.js), over the
// facade ZX.

import { ZX } from '../bridge.js';
import { createHeadsetList } from './headset-buttons.js';

export const headsets = createHeadsetList({ devices: () => ZX.headset.devices(), listen: ZX.listen });
