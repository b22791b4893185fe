// node bench/m3u_parse.js FILE: the npm package iptv-playlist-parser on one playlist, timed the
// way vexo-bench m3u-parse is (file read and parse), as one JSON line.
'use strict';
const fs = require('fs');
const path = require('path');
const where = process.env.M3U_PEER_DIR || path.join(__dirname, 'node_modules');
const parser = require(path.join(where, 'iptv-playlist-parser'));
const start = process.hrtime.bigint();
const text = fs.readFileSync(process.argv[2], 'utf8');
const playlist = parser.parse(text);
const ms = Number(process.hrtime.bigint() - start) / 1e6;
const peak = process.resourceUsage().maxRSS / 1024;
console.log(JSON.stringify({ kind: 'iptv-playlist-parser', items: playlist.items.length, ms: Math.round(ms),
  peak_rss_mb: Math.round(peak * 10) / 10 }));
