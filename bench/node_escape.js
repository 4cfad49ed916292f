// Node's built-in escape() on the page the native benchmark dumped (UTF-16LE),
// timed the way the native side times escapestr: the whole text, then in
// 64 K unit pieces; best of five.
'use strict';
const fs = require('fs');
const text = fs.readFileSync(process.argv[2]).toString('utf16le');
const best = (f) => {
  let b = Infinity;
  for (let i = 0; i < 5; i++) {
    const t = process.hrtime.bigint();
    f();
    b = Math.min(b, Number(process.hrtime.bigint() - t) / 1e9);
  }
  return b;
};
let sink = 0;
const whole = best(() => { sink += escape(text).length; });
const pieces = best(() => {
  for (let at = 0; at < text.length; at += 65536) sink += escape(text.slice(at, at + 65536)).length;
});
console.log(`node escape(), whole text: ${(text.length / whole / 1e6).toFixed(0)} M code units/s`);
console.log(`node escape(), 64 K unit pieces: ${(text.length / pieces / 1e6).toFixed(0)} M code units/s`);
if (sink < 0) console.log(sink);
