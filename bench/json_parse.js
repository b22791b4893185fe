// node bench/json_parse.js DIR: reads and parses the six list files of a catalog folder with
// JSON.parse, the yardstick the catalog build is held against. Prints one JSON line.
'use strict';
const fs = require('fs');
const path = require('path');

const dir = process.argv[2];
if (!dir) {
  process.stderr.write('usage: node json_parse.js DIR\n');
  process.exit(2);
}
const files = fs.readdirSync(dir).filter((f) => /^get_.*\.json$/.test(f)).sort();
const start = process.hrtime.bigint();
let items = 0;
const kept = [];
for (const f of files) {
  const parsed = JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8'));
  items += Array.isArray(parsed) ? parsed.length : Object.keys(parsed).length;
  kept.push(parsed);  // all six stay alive, as a catalog keeps them
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
const peakMb = process.resourceUsage().maxRSS / 1024;
process.stdout.write(JSON.stringify({kind: 'json-parse', items, ms: Math.round(ms), peak_rss_mb: +peakMb.toFixed(1),
                                     kept: kept.length}) + '\n');
