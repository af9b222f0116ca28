'use strict';
// Reads a table file of Kamailio's db_text module: a first line of column
// definitions ("name(type,attrs)" separated by blanks), then one row a line,
// its fields separated by ':' with '\' escaping ':', '\', and line ends.
//
//   parseDbText(text)  // [{ column: value, ... }] (every value a string; null when empty)

const ESCAPED = { n: '\n', r: '\r', t: '\t', 0: '\0' };

function splitRow(line) {
  const fields = [''];
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (ch === '\\' && i + 1 < line.length) fields[fields.length - 1] += ESCAPED[line[++i]] ?? line[i];
    else if (ch === ':') fields.push('');
    else fields[fields.length - 1] += ch;
  }
  return fields;
}

function parseDbText(text) {
  const [head, ...rows] = text.split('\n');
  const columns = head.trim().split(/\s+/).map((definition) => definition.replace(/\(.*$/, ''));
  return rows.filter((line) => line.length > 0).map((line) => {
    const fields = splitRow(line);
    return Object.fromEntries(columns.map((name, i) => [name, fields[i] ? fields[i] : null]));
  });
}

module.exports = { parseDbText };
