// Renders every TeX formula of a JSON array file with KaTeX, failing on the
// first error of each. Prints "index<TAB>message" per failing formula.
// Exit status: 0 all parsed, 1 some failed, 3 KaTeX not found.
//
// KaTeX is looked up in $VELTRO_KATEX_DIR (a node_modules folder), beside this
// script, and in the desktop front end's node_modules.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const folders = [
  process.env.VELTRO_KATEX_DIR,
  path.join(here, 'node_modules'),
  path.join(here, '..', '..', 'desktop', 'web', 'node_modules'),
].filter(Boolean);

let katex = null;
for (const folder of folders) {
  try {
    katex = createRequire(path.join(path.dirname(folder), 'resolve.js'))('katex');
    break;
  } catch {
    // try the next folder
  }
}
if (!katex) {
  console.log('katex not found');
  process.exit(3);
}

const formulas = JSON.parse(readFileSync(process.argv[2], 'utf8'));
let failed = 0;
formulas.forEach((tex, index) => {
  try {
    katex.renderToString(tex, { throwOnError: true, strict: 'ignore' });
  } catch (e) {
    failed += 1;
    console.log(`${index}\t${String(e.message).replace(/\s+/g, ' ')}`);
  }
});
process.exit(failed ? 1 : 0);
