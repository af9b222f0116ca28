// Reading and driving the elements of a page by selector: the part of the
// page object that knows nothing of the phone.  `wait*` methods return or
// throw; `get*` methods may answer nothing.
'use strict';

// Markup for texts the page must show literally: when the page lets it run,
// markupRan() answers true.
const MARKUP_PROBE = '<img src=x onerror="window.__hit=1">';

class PageElements {
  constructor(page) {
    this.page = page;
  }

  // ---------------------------------------------------------------- what the page shows

  async getText(selector) {
    return this.page.$eval(selector, (el) => (el.value !== undefined && el.tagName === 'INPUT' ? el.value : el.textContent)).catch(() => null);
  }

  /** The element's attribute `name`, or null (no such element or attribute). */
  async getAttribute(selector, name) {
    return this.page.$eval(selector, (el, n) => el.getAttribute(n), name).catch(() => null);
  }

  /** Whether the element is marked hidden itself. */
  async isHidden(selector) {
    return this.page.$eval(selector, (el) => el.classList.contains('hidden'));
  }

  /** Whether the element is on its screen: neither it nor a parent is hidden. */
  async isShown(selector) {
    return this.page.$eval(selector, (el) => !el.classList.contains('hidden') && !el.closest('.hidden'));
  }

  async hasClass(selector, name) {
    return this.page.$eval(selector, (el, n) => el.classList.contains(n), name);
  }

  async isChecked(selector) {
    return this.page.$eval(selector, (el) => el.checked);
  }

  async isDisabled(selector) {
    return this.page.$eval(selector, (el) => el.disabled);
  }

  /** How many elements match. */
  async count(selector) {
    return this.page.$$eval(selector, (els) => els.length);
  }

  /** The text of every element that matches, in order. */
  async texts(selector) {
    return this.page.$$eval(selector, (els) => els.map((el) => el.textContent));
  }

  /** The element's width on screen, in CSS pixels. */
  async width(selector) {
    return this.page.$eval(selector, (el) => el.getBoundingClientRect().width);
  }

  /** The id of the element that has the keyboard focus. */
  async focusedId() {
    return this.page.evaluate(() => document.activeElement && document.activeElement.id);
  }

  /**
   * Where a click at the middle of the element lands: the id of the element
   * hit there, and whether the element lies wholly within the window's height.
   */
  async hitTarget(selector) {
    return this.page.$eval(selector, (el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      return { id: hit ? hit.id : null, inside: r.top >= 0 && r.bottom <= window.innerHeight };
    });
  }

  /** A list's options and the one shown as chosen. */
  async choices(selector) {
    return this.page.$eval(selector, (select) => ({
      options: [...select.options].map((o) => o.textContent),
      chosen: select.selectedOptions[0] ? select.selectedOptions[0].textContent : null,
    }));
  }

  /** Whether markup planted with MARKUP_PROBE has run anywhere in the page. */
  async markupRan() {
    return this.page.evaluate(() => window.__hit === 1);
  }

  // ---------------------------------------------------------------- waiting for the page

  /** Waits until fn(...args), run in the page, answers a truthy value. */
  async waitInPage(fn, timeoutMs, ...args) {
    await this.page.waitForFunction(fn, { timeout: timeoutMs }, ...args);
  }

  async waitForText(selector, text, timeoutMs = 15000) {
    await this.page.waitForFunction(
      (sel, t) => {
        const el = document.querySelector(sel);
        return el && el.textContent === t;
      },
      { timeout: timeoutMs },
      selector,
      text,
    );
  }

  /**
   * Waits until the page shows `text` anywhere, in whatever element (the
   * visible text only: a hidden screen's does not count).
   */
  async waitForVisibleText(text, timeoutMs = 15000) {
    await this.waitInPage((t) => document.getElementById('app').innerText.includes(t), timeoutMs, text).catch((e) => {
      throw new Error(`"${text}" not shown within ${timeoutMs} ms (${e.message})`);
    });
  }

  /** Waits until the element shows anything but `text`. */
  async waitForTextOtherThan(selector, text, timeoutMs = 15000) {
    await this.waitInPage((sel, t) => document.querySelector(sel).textContent !== t, timeoutMs, selector, text);
  }

  async waitForElement(selector, timeoutMs = 30000) {
    await this.page.waitForSelector(selector, { timeout: timeoutMs });
  }

  /** Waits until no element matches. */
  async waitForGone(selector, timeoutMs = 30000) {
    await this.waitInPage((sel) => !document.querySelector(sel), timeoutMs, selector);
  }

  /** Waits until the element is marked hidden, or (hidden false) no longer is. */
  async waitForHidden(selector, hidden = true, timeoutMs = 30000) {
    const marked = (sel, h) => document.querySelector(sel).classList.contains('hidden') === h;
    await this.waitInPage(marked, timeoutMs, selector, hidden);
  }

  async waitForClass(selector, name, timeoutMs = 30000) {
    await this.waitInPage((sel, n) => document.querySelector(sel).classList.contains(n), timeoutMs, selector, name);
  }

  /** An attribute of the (first) element of `selector`, null when it has none. */
  async attribute(selector, name) {
    return this.page.$eval(selector, (el, n) => el.getAttribute(n), name);
  }

  /** Whether the (first) element of `selector` has the keyboard focus. */
  async hasFocus(selector) {
    return this.page.evaluate((sel) => document.activeElement === document.querySelector(sel), selector);
  }

  async waitForFocus(selector, timeoutMs = 30000) {
    await this.waitInPage((sel) => document.activeElement === document.querySelector(sel), timeoutMs, selector);
  }

  /** Waits until a list no longer says "Loading…". */
  async waitForLoaded(selector, timeoutMs = 30000) {
    await this.waitInPage((sel) => !/^Loading/.test(document.querySelector(sel).textContent), timeoutMs, selector);
  }

  /** Waits until a panel has unfolded: as tall as its content. */
  async waitForUnfolded(selector, timeoutMs = 30000) {
    await this.waitInPage((sel) => {
      const panel = document.querySelector(sel);
      return panel.clientHeight > 0 && panel.clientHeight >= panel.scrollHeight;
    }, timeoutMs, selector);
  }

  // ---------------------------------------------------------------- input

  async fill(selector, text) {
    await this.page.$eval(selector, (el) => { el.value = ''; });
    if (text) await this.page.type(selector, text);
  }

  async click(selector) {
    await this.page.click(selector);
  }

  /** Presses a key on whatever has the focus. */
  async press(key) {
    await this.page.keyboard.press(key);
  }

  /** Types on whatever has the focus. */
  async type(text) {
    await this.page.keyboard.type(text);
  }

  async focus(selector) {
    await this.page.$eval(selector, (el) => el.focus());
  }

  /** Chooses the option with `value` in a list. */
  async select(selector, value) {
    await this.page.select(selector, value);
  }

  /** Sets a field's value at once and tells the page, as a paste does. */
  async setValue(selector, value) {
    await this.page.$eval(selector, (input, v) => {
      input.value = v;
      input.dispatchEvent(new Event('input'));
    }, value);
  }

  /**
   * The element's own click(), wherever it is (another screen may cover it);
   * `index` picks among several matches.
   */
  async domClick(selector, index = 0) {
    await this.page.$$eval(selector, (els, i) => els[i].click(), index);
  }

  /** Chooses `file` in a file input, as the desktop's file dialog does. */
  async chooseFile(selector, file) {
    await (await this.page.$(selector)).uploadFile(file);
  }

  /** Scrolls a list to its end. */
  async scrollToEnd(selector) {
    await this.page.$eval(selector, (list) => { list.scrollTop = list.scrollHeight; });
  }
}

module.exports = { PageElements, MARKUP_PROBE };
