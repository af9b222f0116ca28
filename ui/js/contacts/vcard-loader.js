// The vCard reader and writer are a bundle of their own (js/vcard.js, with
// ical.js), fetched the first time a file is imported or exported: the start
// page does not pay for them.
export const loadVcard = () => import(new URL('./vcard.js', import.meta.url).href);
