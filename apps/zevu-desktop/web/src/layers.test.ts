// The layers of the web tree. The lower folders import one another in one
// order, lowest first, and never an area; an area imports the lower folders,
// its own files and of another area only its public file (paths.ts: its
// addresses and the prefix of its query keys), where every address of its
// pages is written. A broker family is its folder and one entry in the list
// of areas: no other file names its type. No code casts a value to `never`
// or `unknown` to get past its type. What a rule refuses is listed by file
// and import (or line).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { AREAS } from './areas';

const SRC = dirname(fileURLToPath(import.meta.url));

/** The lower folders, lowest first: a folder imports only those before it (and itself). */
const LOWER = ['i18n', 'api', 'shell', 'live', 'shared', 'editor', 'params', 'templates', 'onboarding', 'frame'] as const;
/** Files at the top of src: the list of areas, and the page's entry. */
const TOP_FILES = ['areas.ts', 'main.tsx', 'styles.css', 'layers.test.ts'];

const AREA_IDS = new Set(AREAS.map((a) => a.id));

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((f) => {
    const p = join(dir, f);
    if (statSync(p).isDirectory()) return p === join(SRC, 'api', 'gen') ? [] : sources(p);
    return /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f) ? [p] : [];
  });
}

/** An area's public file, the one another area may import (without its ending). */
const PUBLIC = 'paths';

/** The text with its comments blanked (lines kept), strings left as they are. */
function withoutComments(text: string): string {
  return text.replace(/('(?:\\.|[^'\\\n])*'|"(?:\\.|[^"\\\n])*"|`(?:\\.|[^`\\])*`)|\/\*[\s\S]*?\*\/|\/\/[^\n]*/g, (m, str) =>
    str ? m : m.replace(/[^\n]/g, ' '),
  );
}

/** The text with its strings blanked too (lines kept). */
const withoutTexts = (code: string) => code.replace(/'(?:\\.|[^'\\\n])*'|"(?:\\.|[^"\\\n])*"|`(?:\\.|[^`\\])*`/g, (m) => m.replace(/[^\n]/g, ' '));

/**
 * Files whose casts to `never` or `unknown` stay for now: how many, and why.
 * Elsewhere a value of another type goes through a typed wrapper or the
 * generated client's own type instead.
 */
const CASTS_LEFT = new Map<string, { count: number; why: string }>([
  [join('kafka', 'components', 'ksqldb', 'ksql.ts'), { count: 1, why: 'a row of a parsed line, read before it is known; left to the Kafka area' }],
  [join('kafka', 'topics', 'TopicForm.tsx'), { count: 1, why: 'the list of policies asked of a wider text; left to the Kafka area' }],
]);

const IMPORT = /(?:from\s+|import\s*\(\s*|import\s+)'(\.{1,2}\/[^']*)'/g;

/** Every relative import of the tree's code (tests left out): file, what it names, the file it reaches. */
function imports(): { file: string; spec: string; target: string }[] {
  return sources(SRC).flatMap((file) =>
    [...readFileSync(file, 'utf8').matchAll(IMPORT)].map((m) => ({ file: relative(SRC, file), spec: m[1], target: relative(SRC, resolve(dirname(file), m[1])) })),
  );
}

/** The top folder of a path below src ("frame"), or the top file's name ("areas"). */
const top = (path: string) => path.split(sep)[0].replace(/\.tsx?$/, '');

// Reading the whole tree takes what a busy machine gives it: the checks wait longer than the default.
describe('the layers of the web tree', { timeout: 120_000 }, () => {
  const all = imports();

  it('has a lower folder or an area in each folder of src, and no other file at its top', () => {
    const entries = readdirSync(SRC);
    const folders = entries.filter((f) => statSync(join(SRC, f)).isDirectory());
    expect(folders.filter((f) => !AREA_IDS.has(f) && !(LOWER as readonly string[]).includes(f))).toEqual([]);
    expect(entries.filter((f) => !folders.includes(f) && !TOP_FILES.includes(f) && !/\.test\.tsx?$/.test(f))).toEqual([]);
  });

  it('lets a lower folder import only the folders below it', () => {
    const rank = new Map<string, number>(LOWER.map((f, i) => [f, i]));
    const wrong = all.filter(({ file, target }) => {
      const from = rank.get(top(file));
      if (from === undefined) return false;
      const to = top(target);
      // The frame's root mounts the router over the list of areas.
      if (file === join('frame', 'Root.tsx') && to === 'areas') return false;
      const at = rank.get(to);
      return at === undefined || at > from;
    });
    expect(wrong.map(({ file, spec }) => `${file} → ${spec}`)).toEqual([]);
  });

  it('lets an area import the lower folders, its own files and another area’s public file', () => {
    const wrong = all.filter(({ file, target }) => {
      const from = top(file);
      if (!AREA_IDS.has(from)) return false;
      const to = top(target);
      if (to === from || (LOWER as readonly string[]).includes(to)) return false;
      return !(AREA_IDS.has(to) && target === join(to, PUBLIC));
    });
    expect(wrong.map(({ file, spec }) => `${file} → ${spec}`)).toEqual([]);
  });

  it('has each area’s public file import nothing but its own query keys and the public files of others', () => {
    const wrong = all.filter(({ file, target }) => {
      const from = top(file);
      if (!AREA_IDS.has(from) || file !== join(from, PUBLIC)) return false;
      return target !== join(from, 'keys') && !(AREA_IDS.has(top(target)) && target === join(top(target), PUBLIC));
    });
    expect(wrong.map(({ file, spec }) => `${file} → ${spec}`)).toEqual([]);
  });

  it('names a broker family’s type only in its folder (and the generated client and the list of areas)', () => {
    const families = AREAS.flatMap((a) => (a.family ? [{ folder: a.id, types: [a.family.type, ...(a.family.serves ?? [])] }] : []));
    const wrong = sources(SRC).flatMap((file) => {
      const rel = relative(SRC, file);
      const code = withoutComments(readFileSync(file, 'utf8'));
      const bare = withoutTexts(code);
      return families.flatMap(({ folder, types }) => {
        if (top(rel) === folder) return [];
        // A type as a text ('KAFKA') or as a member's name ({ KAFKA: … }).
        return types.flatMap((type) =>
          new RegExp(`(['"\`])${type}\\1`).test(code) || new RegExp(`(?:^|[{,\\s])${type}\\s*:`, 'm').test(bare) ? [`${rel}: ${type}`] : [],
        );
      });
    });
    expect(wrong).toEqual([]);
  });

  it('casts nothing to `never` or `unknown` (but where the list of casts left says why)', () => {
    const found = new Map<string, string[]>();
    for (const file of sources(SRC)) {
      const rel = relative(SRC, file);
      // Quoted texts blanked; a template's text is kept, with the code of its places.
      const code = withoutComments(readFileSync(file, 'utf8')).replace(/'(?:\\.|[^'\\\n])*'|"(?:\\.|[^"\\\n])*"/g, (m) => m.replace(/[^\n]/g, ' '));
      const lines = code.split('\n').flatMap((line, i) => (/\bas\s+(?:never|unknown)\b/.test(line) ? [`${rel}:${i + 1}`] : []));
      if (lines.length) found.set(rel, lines);
    }
    const wrong = [...found].flatMap(([rel, lines]) => (lines.length === (CASTS_LEFT.get(rel)?.count ?? 0) ? [] : lines));
    const gone = [...CASTS_LEFT.keys()].filter((rel) => !found.has(rel));
    expect(wrong).toEqual([]);
    expect(gone).toEqual([]);
  });

  it('writes the addresses of the pages ("/ui/…") only in the areas’ public files', () => {
    const wrong = sources(SRC).flatMap((file) => {
      const rel = relative(SRC, file);
      if (AREA_IDS.has(top(rel)) && rel === join(top(rel), `${PUBLIC}.ts`)) return [];
      return withoutComments(readFileSync(file, 'utf8'))
        .split('\n')
        .flatMap((line, i) => (line.includes('/ui/') ? [`${rel}:${i + 1}`] : []));
    });
    expect(wrong).toEqual([]);
  });
});
