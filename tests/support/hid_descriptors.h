#pragma once
// Report descriptors of real device layouts, written from the HID Usage
// Tables (1.3) and the USB HID class definition's examples: what the headset
// tests read and the parser's tests lay out.

#include <cstdint>
#include <vector>

namespace zx::test {

using Bytes = std::vector<std::uint8_t>;

// A USB headset: Telephony/Headset with numbered reports.  Input report 1:
// Hook Switch (absolute), Phone Mute, Flash, 5 bits of padding; output
// report 2: the LEDs Off-Hook, Ring, Mute, 5 bits of padding.
inline const Bytes kHeadsetWithLeds = {
    0x05, 0x0B,        // Usage Page (Telephony)
    0x09, 0x05,        // Usage (Headset)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x09, 0x20,        //   Usage (Hook Switch)
    0x09, 0x2F,        //   Usage (Phone Mute)
    0x09, 0x21,        //   Usage (Flash)
    0x95, 0x03,        //   Report Count (3)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x05,        //   Report Count (5)
    0x81, 0x03,        //   Input (Constant, Variable): padding
    0x85, 0x02,        //   Report ID (2)
    0x05, 0x08,        //   Usage Page (LEDs)
    0x09, 0x17,        //   Usage (Off-Hook)
    0x09, 0x18,        //   Usage (Ring)
    0x09, 0x09,        //   Usage (Mute)
    0x95, 0x03,        //   Report Count (3)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0x95, 0x05,        //   Report Count (5)
    0x91, 0x03,        //   Output (Constant, Variable): padding
    0xC0,              // End Collection
};

// A desk phone's buttons without LEDs and without report ids: Telephony/
// Phone whose hook button and mute report presses (Relative).
inline const Bytes kPhoneWithoutLeds = {
    0x05, 0x0B,  // Usage Page (Telephony)
    0x09, 0x01,  // Usage (Phone)
    0xA1, 0x01,  // Collection (Application)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x01,  //   Logical Maximum (1)
    0x75, 0x01,  //   Report Size (1)
    0x95, 0x01,  //   Report Count (1)
    0x09, 0x20,  //   Usage (Hook Switch)
    0x81, 0x06,  //   Input (Data, Variable, Relative)
    0x09, 0x2F,  //   Usage (Phone Mute)
    0x81, 0x06,  //   Input (Data, Variable, Relative)
    0x95, 0x06,  //   Report Count (6)
    0x81, 0x01,  //   Input (Constant): padding
    0xC0,        // End Collection
};

// A headset that also has volume keys: a Consumer Control collection
// (report 1), then the telephony collection (report 2: the hook switch as a
// 4-byte usage, the usage page named after the usage as some devices do,
// Flash and Phone Mute as an array of button indices; report 3: the
// LEDs Mute and Ring, Off-Hook in report 4 after 3 bits of another output).
inline const Bytes kHeadsetWithVolumeKeys = {
    0x05, 0x0C,                    // Usage Page (Consumer)
    0x09, 0x01,                    // Usage (Consumer Control)
    0xA1, 0x01,                    // Collection (Application)
    0x85, 0x01,                    //   Report ID (1)
    0x15, 0x00, 0x25, 0x01,        //   Logical 0 to 1
    0x75, 0x01, 0x95, 0x02,        //   2 values of 1 bit
    0x09, 0xE9, 0x09, 0xEA,        //   Usage (Volume Up), Usage (Volume Down)
    0x81, 0x02,                    //   Input (Data, Variable, Absolute)
    0x95, 0x06, 0x81, 0x03,        //   padding
    0xC0,                          // End Collection
    0x09, 0x05,                    // Usage (5): Headset, of the page that follows
    0x05, 0x0B,                    // Usage Page (Telephony)
    0xA1, 0x01,                    // Collection (Application)
    0x85, 0x02,                    //   Report ID (2)
    0x0B, 0x20, 0x00, 0x0B, 0x00,  //   Usage (Telephony: Hook Switch), 4 bytes
    0x95, 0x01, 0x81, 0x22,        //   Input (Data, Variable, Absolute, No Preferred)
    0x95, 0x07, 0x81, 0x03,        //   padding
    0x19, 0x21,                    //   Usage Minimum (Flash)
    0x29, 0x2F,                    //   Usage Maximum (Phone Mute)
    0x15, 0x01, 0x25, 0x0F,        //   Logical 1 to 15: Flash is 1, Phone Mute 15
    0x75, 0x04, 0x95, 0x02,        //   2 slots of 4 bits
    0x81, 0x00,                    //   Input (Data, Array, Absolute)
    0x85, 0x03,                    //   Report ID (3)
    0x05, 0x08,                    //   Usage Page (LEDs)
    0x15, 0x00, 0x25, 0x01,        //   Logical 0 to 1
    0x75, 0x01, 0x95, 0x02,        //   2 values of 1 bit
    0x09, 0x09, 0x09, 0x18,        //   Usage (Mute), Usage (Ring)
    0x91, 0x22,                    //   Output (Data, Variable, Absolute, No Preferred)
    0x95, 0x06, 0x91, 0x03,        //   padding
    0x85, 0x04,                    //   Report ID (4)
    0x95, 0x03, 0x09, 0x4B,        //   3 bits of Usage (Generic Indicator)
    0x91, 0x02,                    //   Output (Data, Variable, Absolute)
    0x95, 0x01, 0x09, 0x17,        //   Usage (Off-Hook)
    0x91, 0x22,                    //   Output (Data, Variable, Absolute, No Preferred)
    0x95, 0x04, 0x91, 0x03,        //   padding
    0xC0,                          // End Collection
};

// The USB HID class definition's boot keyboard (its appendix B.1): its LEDs are
// Num Lock to Kana, on the same LED page as a headset's.
inline const Bytes kKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,  // Generic Desktop: Keyboard, Application
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,  //   Keyboard page, modifiers E0 to E7
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  // 8 bits, Variable
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                          // a reserved byte
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02,  // LEDs 1 to 5
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,                                      // padding
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,  // keys
    0xC0,
};

// The USB HID class definition's boot mouse (its appendix B.2): three buttons and
// a signed X and Y in a Physical collection.
inline const Bytes kMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,  // Generic Desktop: Mouse, Application
    0x09, 0x01, 0xA1, 0x00,              //   Pointer, Physical
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01,
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06,
    0xC0, 0xC0,
};

// A vendor's own page (0xFF00): 64 bytes in and out, as firmware updaters
// and headset companion programs use.
inline const Bytes kVendorPage = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,
    0x09, 0x01, 0x81, 0x02,  //   Input: 64 bytes
    0x09, 0x02, 0x91, 0x02,  //   Output: 64 bytes
    0xC0,
};

}  // namespace zx::test
