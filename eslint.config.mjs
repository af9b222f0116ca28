// The lint step of the test command (scripts/test.sh): only rules that catch
// faults the other tests cannot see, a key written twice in one object (the
// second silently replaces the first) and an import cycle (modules that work
// only by their evaluation order).
import importPlugin from 'eslint-plugin-import';

export default [
  { ignores: ['build*/', '.run/', 'node_modules/'] },
  {
    files: ['ui/js/**/*.js', 'test/**/*.js', 'testkit/**/*.js', 'e2e/**/*.js', 'bench/**/*.js'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
    plugins: { import: importPlugin },
    linterOptions: { reportUnusedDisableDirectives: 'off' },
    rules: {
      'no-dupe-keys': 'error',
      'import/no-cycle': ['error', { ignoreExternal: true }],
    },
  },
];
