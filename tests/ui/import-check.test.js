import { describe, it, expect, afterAll } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

// The import check run as make runs it, on small trees of modules written for each case.
const CHECKER = path.resolve(import.meta.dirname, '../../tools/import-graph/check-imports.mjs');
const scratch = mkdtempSync(path.join(tmpdir(), 'import-check-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

function check(name, modules) {
  const root = path.join(scratch, name);
  for (const [file, source] of Object.entries(modules)) {
    mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    writeFileSync(path.join(root, file), source);
  }
  try {
    const output = execFileSync(process.execPath, [CHECKER, root], { encoding: 'utf8', stdio: 'pipe' });
    return { status: 0, output, errors: [] };
  } catch (failure) {
    return { status: failure.status, output: failure.stdout, errors: failure.stderr.trimEnd().split(/\n(?=error: )/) };
  }
}

describe('the import check', () => {
  it.each([
    {
      name: 'two folders that import each other, with no module cycle',
      modules: {
        'frame/render.js': "import { track } from '../analytics/track.js';",
        'frame/layout.js': 'export const WIDE = 769;',
        'analytics/track.js': "import { WIDE } from '../frame/layout.js';\nexport const track = () => WIDE;",
      },
      errors: [
        'error: folder cycle: analytics -> frame -> analytics\n' +
          '  analytics -> frame: analytics/track.js imports frame/layout.js\n' +
          '  frame -> analytics: frame/render.js imports analytics/track.js',
      ],
    },
    {
      name: 'three folders in a ring',
      modules: {
        'a/one.js': "import '../b/two.js';",
        'b/two.js': "import '../c/three.js';",
        'c/three.js': "export { x } from '../a/four.js';",
        'a/four.js': 'export const x = 1;',
      },
      errors: [
        'error: folder cycle: a -> b -> c -> a\n' +
          '  a -> b: a/one.js imports b/two.js\n' +
          '  b -> c: b/two.js imports c/three.js\n' +
          '  c -> a: c/three.js imports a/four.js',
      ],
    },
    {
      name: 'an edge of many imports, of which the first three are named',
      modules: {
        'high/top.js': ['a', 'b', 'c', 'd', 'e'].map((leaf) => `import '../low/${leaf}.js';`).join('\n'),
        'low/use.js': "import '../high/top.js';",
        ...Object.fromEntries(['a', 'b', 'c', 'd', 'e'].map((leaf) => [`low/${leaf}.js`, ''])),
      },
      errors: [
        'error: folder cycle: high -> low -> high\n' +
          '  high -> low: high/top.js imports low/a.js; high/top.js imports low/b.js; high/top.js imports low/c.js (and 2 more)\n' +
          '  low -> high: low/use.js imports high/top.js',
      ],
    },
    {
      name: 'two modules of one folder that import each other',
      modules: { 'a/one.js': "import './two.js';", 'a/two.js': "import './one.js';" },
      errors: [expect.stringMatching(/^error: import cycle: a\/(one|two)\.js -> a\/(two|one)\.js -> a\/\1\.js$/)],
    },
  ])('fails on $name, naming the imports', ({ name, modules, errors }) => {
    expect(check(name.replace(/\W+/g, '-'), modules)).toMatchObject({ status: 1, errors });
  });

  it('passes folders whose imports point one way, root modules above them included', () => {
    const { status, output } = check('one-way', {
      'main.js': "import './screens/page.js';\nimport './frame/render.js';",
      'screens/page.js': "import '../frame/render.js';\nimport '../settings.js';",
      'frame/render.js': "import './layout.js';",
      'frame/layout.js': '',
      'settings.js': '',
    });
    expect({ status, last: output.trim().split('\n').at(-1) }).toEqual({
      status: 0,
      last: 'no import cycle among 5 modules, nor between their folders',
    });
  });
});
