// Imports a GTFS feed with node-GTFS, strictly: any error ends the import, and
// any warning or error it prints makes the exit status 1.
// Arguments: the feed (directory or .zip) and the SQLite file to create.
import { importGtfs } from 'gtfs';

const [feed, sqlitePath] = process.argv.slice(2);
// node-GTFS writes its progress, warnings ("Warning: ...") and errors
// ("Error: ...") on standard output: keep a copy to look for the last two.
let printed = '';
const write = process.stdout.write.bind(process.stdout);
process.stdout.write = (chunk, ...rest) => {
  printed += String(chunk);
  return write(chunk, ...rest);
};
try {
  await importGtfs({ agencies: [{ path: feed }], sqlitePath, ignoreErrors: false, ignoreDuplicates: false });
} catch (error) {
  console.error(`node-GTFS import failed: ${error instanceof Error ? error.message : error}`);
  process.exit(1);
}
// eslint-disable-next-line no-control-regex
const plain = printed.replace(/\x1b\[[0-9;]*m/g, '');
const problems = plain.split('\n').filter((line) => /\b(Warning|Error)\b/i.test(line));
for (const p of problems) console.error(`node-GTFS: ${p.trim()}`);
process.exit(problems.length > 0 ? 1 : 0);
