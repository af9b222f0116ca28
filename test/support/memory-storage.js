// A local storage stand-in that counts writes; `quota` limits the total
// characters it holds, as the web view's storage refuses a write past its own.
export class MemoryStorage {
  constructor(entries = {}, quota = Infinity) {
    this.map = new Map(Object.entries(entries));
    this.quota = quota;
    this.writes = 0;
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    const others = [...this.map].filter(([k]) => k !== key).reduce((n, [k, v]) => n + k.length + v.length, 0);
    if (others + key.length + String(value).length > this.quota) throw new Error('QuotaExceededError');
    this.map.set(key, String(value));
    this.writes++;
  }
  removeItem(key) {
    this.map.delete(key);
  }
  keys() {
    return [...this.map.keys()].sort();
  }
}
