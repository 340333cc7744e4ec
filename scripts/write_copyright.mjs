// Writes the package's machine-readable copyright file: the program's own
// licence (LICENSE at the root) and one stanza per library that the built pages
// bundle, taken from ui/package-lock.json (packages that are not development-only)
// and each library's own licence file.
//   node scripts/write_copyright.mjs OUT
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const out = process.argv[2];
if (!out) {
  console.error('usage: node scripts/write_copyright.mjs OUT');
  process.exit(2);
}

/** A licence text as the body of a copyright-file field: indented, blank lines as " .". */
function fieldBody(text) {
  return text
    .trim()
    .split('\n')
    .map((line) => (line.trim() === '' ? ' .' : ` ${line.trim()}`))
    .join('\n');
}

const mit = readFileSync(path.join(root, 'LICENSE'), 'utf8');
const ownHolder = mit.match(/^Copyright (?:\(c\) )?(.*)$/m)?.[1] ?? 'The Quillmere developers';
const mitTerms = mit.slice(mit.indexOf('Permission is hereby granted'));

const lock = JSON.parse(readFileSync(path.join(root, 'ui', 'package-lock.json'), 'utf8'));
const bundled = [];
for (const [key, info] of Object.entries(lock.packages)) {
  if (!key || info.dev || info.devOptional) continue;
  const name = key.slice(key.lastIndexOf('node_modules/') + 'node_modules/'.length);
  const folder = path.join(root, 'ui', key);
  // Type declarations only: nothing of them reaches the built pages.
  const manifest = existsSync(path.join(folder, 'package.json'))
    ? JSON.parse(readFileSync(path.join(folder, 'package.json'), 'utf8'))
    : {};
  if (name.startsWith('@types/') || (!manifest.main && !manifest.module && !manifest.exports)) continue;
  const licenceFile = existsSync(folder)
    ? readdirSync(folder).find((file) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(file))
    : undefined;
  const holders = licenceFile
    ? readFileSync(path.join(folder, licenceFile), 'utf8')
        .split('\n')
        .map((line) => line.trim())
        .filter((line) => /^copyright\s+(\(c\)|©|\d)/i.test(line))
        .map((line) => line.replace(/^copyright\s+/i, '').replace(/^\((c|C)\)\s*/, ''))
    : [];
  if (info.license !== 'MIT') {
    console.error(`${name}: licence ${info.license} is not one this file knows how to state`);
    process.exit(1);
  }
  bundled.push({ name, holders: holders.length ? holders : [`the ${name} authors`] });
}
bundled.sort((a, b) => a.name.localeCompare(b.name));

const stanzas = [
  [
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
    'Upstream-Name: quillmere',
    'Comment: The pages inside usr/share/quillmere/quillmere.gresource bundle the',
    ' JavaScript libraries listed below, each under its own licence.',
  ].join('\n'),
  ['Files: *', `Copyright: ${ownHolder}`, 'License: Expat'].join('\n'),
  ...bundled.map(({ name, holders }) =>
    [`Files: ui/node_modules/${name}/*`, `Copyright: ${holders.join('\n ')}`, 'License: Expat'].join('\n'),
  ),
  `License: Expat\n${fieldBody(mitTerms)}`,
];
writeFileSync(out, `${stanzas.join('\n\n')}\n`);
