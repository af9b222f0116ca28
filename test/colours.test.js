// Every colour of the page comes from styles/tokens.css: no other file of
// ui/ writes one itself, neither its style sheets (hex, rgb(), hsl(), named
// and system colours in any declaration) nor the screens' markup (a style
// attribute or style object with a colour, a colour set through .style, a
// colour function or a bare hex string in a script) nor an image.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const ui = path.join(import.meta.dirname, '..', 'ui');
const TOKENS = path.join('styles', 'tokens.css');

const NAMED = new Set(`aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet
  brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan
  darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred
  darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue
  dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray
  green greenyellow grey honeydew hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon
  lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon
  lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen magenta
  maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen
  mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab
  orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum
  powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell sienna
  silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal thistle tomato turquoise violet
  wheat white whitesmoke yellow yellowgreen
  accentcolor accentcolortext activetext buttonborder buttonface buttontext canvas canvastext field fieldtext
  graytext highlight highlighttext linktext mark marktext visitedtext`.split(/\s+/).filter(Boolean));

const HEX = /#[0-9a-f]{3,8}\b/i;
const FUNCTION = /\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\(/i;

// What in one declaration's value is a colour written out ('' for none);
// tokens (var(--…)) and the insides of url() are not looked at.
function colourIn(value) {
  const bare = value.replace(/var\(\s*--[\w-]+/g, 'var(').replace(/url\([^)]*\)/g, 'url()');
  const found = bare.match(HEX) || bare.match(FUNCTION);
  if (found) return found[0];
  const word = bare.toLowerCase().match(/[a-z]+/g)?.find((w) => NAMED.has(w));
  return word || '';
}

// "property: value" pairs of a block of declarations.
const declarations = (block) =>
  block.split(';').map((d) => d.split(':')).filter((parts) => parts.length >= 2)
    .map(([name, ...value]) => [name.trim(), value.join(':').trim()]);

// The colours a file writes itself: [what, where].
function coloursIn(file, text) {
  const found = [];
  const check = (pairs, where) => {
    for (const [name, value] of pairs) {
      const colour = colourIn(value);
      if (colour) found.push([`${name}: ${colour}`, where]);
    }
  };
  if (file.endsWith('.css')) {
    const css = text.replace(/\/\*[\s\S]*?\*\//g, '');
    for (const [, body] of css.matchAll(/\{([^{}]*)\}/g)) check(declarations(body), 'a rule');
    return found;
  }
  for (const [, style] of text.matchAll(/style\s*=\s*"([^"]*)"/g)) check(declarations(style), 'a style attribute');
  if (file.endsWith('.svg')) {
    for (const [, name, value] of text.matchAll(/\b(fill|stroke|stop-color|color)\s*=\s*"([^"]*)"/g)) {
      if (colourIn(value)) found.push([`${name}="${value}"`, 'an attribute']);
    }
    return found;
  }
  if (!file.endsWith('.js')) return found;
  for (const [, body] of text.matchAll(/\bstyle\s*:\s*\{([^}]*)\}/g)) {
    check(body.split(',').map((d) => d.split(':')).filter((p) => p.length >= 2)
      .map(([name, ...value]) => [name.trim(), value.join(':')]), 'a style object');
  }
  const setInCode = /\.style\.(?:[a-z]*colou?r|background|border\w*|outline\w*|fill|stroke)\s*=[^\n]*/gi;
  for (const [line] of text.matchAll(setInCode)) {
    found.push([line, 'a style set in code']);
  }
  for (const [literal] of text.matchAll(/['"`]#[0-9a-f]{3,8}['"`]/gi)) found.push([literal, 'a string']);
  for (const line of text.split('\n')) if (FUNCTION.test(line)) found.push([line.trim(), 'a colour function']);
  return found;
}

function filesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? filesUnder(full) : [full];
  });
}

test('the scanner finds a colour written out and passes tokens, ids and urls', () => {
  const cases = [
    // file, text, what is found
    ['a.css', '.x { color: #fff; }', ['color: #fff']],
    ['a.css', '.x { box-shadow: 0 2px 4px rgba(0, 0, 0, 0.4); }', ['box-shadow: rgba(']],
    ['a.css', '@media (forced-colors: active) { .x { border-color: CanvasText; } }', ['border-color: canvastext']],
    ['a.css', '.x { background: White; }', ['background: white']],
    ['a.css', '#add, #bad-id .x { color: var(--zx-red); background: url("../img/red.svg"); }', []],
    ['a.css', '/* #fff was here */ .x { border: 1px solid var(--zx-border); }', []],
    ['a.js', 'root.innerHTML = `<div style="color:var(--zx-amber)">`;', []],
    ['a.js', 'root.innerHTML = `<div style="margin:0;background:navy">`;', ['background: navy']],
    ['a.js', "el('div', { style: { color: 'tomato' } });", ['color: tomato']],
    ['a.js', 'node.style.backgroundColor = accent;', ['.style.backgroundColor = accent;']],
    ['a.js', "const edge = '#22c55e';", ["'#22c55e'"]],
    ['a.js', "document.querySelector('#dp-call'); const id = '#add-number';", []],
    ['a.svg', '<path fill="none" stroke="#94a3b8"/>', ['stroke="#94a3b8"']],
  ];
  for (const [file, text, expected] of cases) {
    assert.deepEqual(coloursIn(file, text).map(([what]) => what), expected, `${file}: ${text}`);
  }
});

test('no file of the page outside the tokens writes a colour itself', () => {
  const files = filesUnder(ui).filter((file) => path.relative(ui, file) !== TOKENS);
  assert.ok(files.some((file) => file.endsWith('app.css')), 'the page\'s style sheet is looked at');
  const found = files.flatMap((file) => coloursIn(file, fs.readFileSync(file, 'utf8'))
    .map(([what, where]) => `${path.relative(ui, file)}: ${what} (${where})`));
  assert.deepEqual(found, []);
});
