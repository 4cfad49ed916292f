#!/usr/bin/env node
'use strict';
// Encrypts every page of the corpus in every mode with quorvex-cli, loads the
// original and the result in headless Chromium (or Firefox), and compares
// what a reader gets: the visible text of the body, the charset and the
// rendering mode the browser chose, and a screenshot. Every escaped string
// is also checked on its own against the source (escapes.js).
//
//   node verify.js --cli PATH [--corpus DIR] [--work DIR] [--codepages 936,1252]
//                  [--jobs N] [--browser chromium|firefox] [--binary BIN]
//                  [--modes whole,script,allscripts,body] [--only TEXT]
//                  [--wine-run SCRIPT] [--shots]
//
// Firefox needs node --experimental-websocket.
//
// With --wine-run, --cli names the Windows quorvex-cli.exe, run through that
// script under Wine with the locale of each code page (so the real
// MultiByteToWideChar widens) instead of with --codepage.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');
const { comparePngsInWorkers } = require('./png');
const { checkOutput } = require('./escapes');

const ALL_MODES = [
  { name: 'whole', flags: [] },
  { name: 'script', flags: ['--script-only'] },
  { name: 'allscripts', flags: ['--all-scripts'] },
  { name: 'body', flags: ['--body-only'] },
];
const BROWSER_LANG = { 936: 'zh-CN', 1252: 'en-US' };
const READER_CHARSET = { 936: 'GBK', 1252: 'windows-1252' };

function parseArgs(argv) {
  const o = {
    corpus: path.resolve(__dirname, '..', 'corpus'),
    work: path.join(os.tmpdir(), 'quorvex-browser-check'),
    codepages: [936, 1252],
    jobs: Math.max(1, Math.min(8, os.cpus().length)),
    browser: 'chromium',
    binary: null,
    modes: ALL_MODES,
    only: null,
  };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i], v = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--cli') o.cli = path.resolve(v());
    else if (a === '--corpus') o.corpus = path.resolve(v());
    else if (a === '--work') o.work = path.resolve(v());
    else if (a === '--codepages') o.codepages = v().split(',').map(Number);
    else if (a === '--jobs') o.jobs = Math.max(1, Number(v()));
    else if (a === '--browser') o.browser = v();
    else if (a === '--binary' || a === '--chromium') o.binary = v();
    else if (a === '--modes') {
      const names = v().split(',');
      o.modes = ALL_MODES.filter((m) => names.includes(m.name));
      if (o.modes.length !== names.length) throw new Error(`--modes takes ${ALL_MODES.map((m) => m.name).join(', ')}`);
    }
    else if (a === '--only') o.only = v();
    else if (a === '--wine-run') o.wineRun = path.resolve(v());
    else if (a === '--shots') o.shots = true;
    else throw new Error(`unknown argument ${a}`);
  }
  if (!o.cli) throw new Error('--cli PATH is needed');
  if (!['chromium', 'firefox'].includes(o.browser)) throw new Error('--browser is chromium or firefox');
  o.binary = o.binary || o.browser;
  return o;
}

function walk(dir, rel = '') {
  const out = [];
  for (const e of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
    const r = path.join(rel, e.name);
    if (e.isDirectory()) out.push(...walk(dir, r));
    else out.push(r);
  }
  return out.sort();
}

const isPage = (f) => /\.html?$/i.test(f);

function run(cmd, args, env) {
  return new Promise((resolve) => {
    execFile(cmd, args, { maxBuffer: 16 << 20, env }, (err, stdout, stderr) =>
      resolve({ code: err ? (typeof err.code === 'number' ? err.code : -1) : 0, stdout, stderr }));
  });
}

const WINE_LOCALE = { 936: 'zh_CN.UTF-8', 1252: 'en_US.UTF-8' };
// Under Wine the file system root is drive Z:.
const toWindows = (p) => 'Z:' + p.replace(/\//g, '\\');
const fromShown = (p) => (/^Z:\\/i.test(p) ? p.slice(2).replace(/\\/g, '/') : p);

// The command that encrypts files on code page cp.
function cliCommand(o, cp, args, files) {
  if (!o.wineRun) return { cmd: o.cli, args: ['--codepage', String(cp), ...args, ...files] };
  const locale = WINE_LOCALE[cp];
  if (!locale) throw new Error(`no Wine locale known for code page ${cp}`);
  const env = { ...process.env, LANG: locale, LC_ALL: locale };
  return { cmd: o.wineRun, args: [o.cli, ...args.map((a) => (a.startsWith('/') ? toWindows(a) : a)), ...files.map(toWindows)], env };
}

// Runs tasks with at most n under way at once.
async function pool(items, n, fn) {
  const results = new Array(items.length);
  let next = 0;
  await Promise.all(Array.from({ length: Math.min(n, items.length) }, async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await fn(items[i], i);
    }
  }));
  return results;
}

const normalise = (s) => s.replace(/\s+/g, ' ').trim();

function textDiff(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) ++i;
  const show = (s) => JSON.stringify(s.slice(Math.max(0, i - 30), i + 40));
  return `at character ${i}: original ${show(a)}, encrypted ${show(b)}`;
}

function median(xs) {
  if (!xs.length) return NaN;
  const s = [...xs].sort((x, y) => x - y);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

const pct = (x) => `${(100 * x).toFixed(2)}%`;

// Encrypts the pages of one folder in one mode into the mirror folder.
async function encryptFolder(o, cp, mode, pages, outDir) {
  const files = pages.map((p) => path.join(o.corpus, p));
  const c = cliCommand(o, cp, [...mode.flags, '--ext', 'htm,html', '--out', outDir], files);
  const r = await run(c.cmd, c.args, c.env);
  const status = {};
  const at = (p) => path.resolve(fromShown(p.trim()));
  for (const line of r.stdout.split('\n')) {
    let m;
    if ((m = /^encrypted: (.*)$/.exec(line))) status[at(m[1])] = { state: 'encrypted' };
    else if ((m = /^nothing to encrypt: (.*): (\/.*|[A-Za-z]:\\.*)$/.exec(line)))
      status[at(m[2])] = { state: 'nothing', why: m[1] };
    else if ((m = /^failed: (\/.*?|[A-Za-z]:\\.*?): (.*)$/.exec(line)))
      status[at(m[1])] = { state: 'failed', why: m[2] };
  }
  return { code: r.code, stderr: r.stderr, status, files };
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  const MODES = o.modes;
  const { Browser } = require(o.browser === 'firefox' ? './firefox' : './chromium');
  const started = Date.now();
  const manifest = JSON.parse(fs.readFileSync(path.join(o.corpus, 'pages.json'), 'utf8'));
  const all = walk(o.corpus);
  let pages = all.filter(isPage);
  if (o.only) pages = pages.filter((p) => p.includes(o.only));
  const assets = all.filter((f) => !isPage(f) && !/^(ORIGINS\.md|pages\.json|\.gitattributes)$/.test(f));
  for (const p of Object.keys(manifest.pages || {}))
    if (!all.includes(p)) throw new Error(`pages.json names ${p}, which is not in the corpus`);
  fs.rmSync(o.work, { recursive: true, force: true });
  fs.mkdirSync(o.work, { recursive: true });

  const byDir = new Map();
  for (const p of pages) {
    const d = path.dirname(p);
    if (!byDir.has(d)) byDir.set(d, []);
    byDir.get(d).push(p);
  }

  const results = [];  // one per code page x mode x page
  const cliFailures = [];

  for (const cp of o.codepages) {
    // Encrypt: one CLI run per folder and mode, into a mirror of the corpus
    // that holds its style sheets, pictures and scripts but not its pages.
    const jobs = [];
    for (const mode of MODES) {
      const root = path.join(o.work, `cp${cp}`, mode.name);
      for (const a of assets) {
        fs.mkdirSync(path.join(root, path.dirname(a)), { recursive: true });
        fs.copyFileSync(path.join(o.corpus, a), path.join(root, a));
      }
      for (const [d, ps] of byDir) {
        fs.mkdirSync(path.join(root, d), { recursive: true });
        jobs.push({ mode, d, ps, outDir: path.join(root, d) });
      }
    }
    const cliRuns = await pool(jobs, o.jobs, (j) => encryptFolder(o, cp, j.mode, j.ps, j.outDir));
    const cells = [];
    jobs.forEach((j, k) => {
      const r = cliRuns[k];
      if (r.code !== 0) cliFailures.push(`cp${cp} ${j.mode.name} ${j.d}: quorvex-cli exited ${r.code} ${r.stderr.trim()}`);
      for (const p of j.ps) {
        const entry = (manifest.pages || {})[p] || {};
        const cell = { cp, mode: j.mode.name, page: p, entry, problems: [], notes: [] };
        cell.source = path.join(o.corpus, p);
        cell.output = path.join(j.outDir, path.basename(p));
        cell.cli = r.status[cell.source] || { state: 'unreported' };
        if (entry.ansi && entry.ansi !== cp) {
          cell.skipped = `its text is in code page ${entry.ansi} and declares no charset`;
        } else if (cell.cli.state === 'failed' || !fs.existsSync(cell.output)) {
          cell.problems.push(`not encrypted: ${cell.cli.why || 'no output file'}`);
        } else {
          const check = checkOutput({
            source: fs.readFileSync(cell.source), output: fs.readFileSync(cell.output),
            mode: cell.mode, ansiCodePage: cp,
          });
          cell.pieces = check.pieces;
          cell.charset = check.charset;
          cell.problems.push(...check.problems.map((x) => `escape check: ${x}`));
          if (cell.cli.state === 'nothing' && check.pieces > 0)
            cell.problems.push('reported as having nothing to encrypt, but holds escaped text');
          if (cell.cli.state === 'encrypted' && check.pieces === 0)
            cell.problems.push('reported as encrypted, but nothing in it is escaped');
        }
        cells.push(cell);
      }
    });

    // Browse: every original once, every output once, spread over a few
    // browsers that each keep running for the whole code page.
    const loads = [];
    const originals = new Map();
    for (const c of cells) {
      if (c.skipped || c.problems.some((x) => x.startsWith('not encrypted'))) continue;
      if (!originals.has(c.page)) {
        originals.set(c.page, { file: c.source });
        loads.push(originals.get(c.page));
      }
      c.load = { file: c.output };
      loads.push(c.load);
    }
    // One Firefox does its tabs one at a time; a few run side by side.
    const nBrowsers = Math.min(o.browser === 'firefox' ? Math.min(4, o.jobs) : o.jobs, loads.length);
    const launched = await Promise.allSettled(Array.from({ length: nBrowsers },
      () => Browser.launch({ binary: o.binary, lang: BROWSER_LANG[cp] || 'en-US', fallbackCharset: READER_CHARSET[cp] })));
    const browsers = launched.filter((l) => l.status === 'fulfilled').map((l) => l.value);
    if (browsers.length < launched.length) {
      await Promise.all(browsers.map((b) => b.close()));
      throw launched.find((l) => l.status === 'rejected').reason;
    }
    try {
      let next = 0;
      await Promise.all(browsers.map(async (b) => {
        while (next < loads.length) {
          const l = loads[next++];
          try {
            const r = await b.load(l.file);
            l.text = normalise(r.text);
            l.title = r.title;
            l.compatMode = r.compatMode;
            l.charset = r.charset;
            l.headInBody = r.headInBody;
            l.png = r.png;
          } catch (e) {
            l.error = e.message;
          }
        }
      }));
    } finally {
      await Promise.all(browsers.map((b) => b.close()));
    }

    const compared = cells.filter((c) => c.load && c.load.png && originals.get(c.page).png);
    const shares = await comparePngsInWorkers(compared.map((c) => [originals.get(c.page).png, c.load.png]), o.jobs);
    compared.forEach((c, k) => {
      if (shares[k].error) c.problems.push(`screenshot: ${shares[k].error}`);
      else c.pixels = shares[k].share;
      // Every mode renders the page as it was: only a fault makes the
      // pictures differ. Both stay for a look at what differs, and with
      // --shots for every page. A page that names no charset is left out
      // when the browser's guess did not carry to its ASCII output (Firefox
      // reads an ASCII file as UTF-8 and picks other fonts for Chinese).
      const guessed = c.charset && c.charset.by.startsWith('ANSI') && originals.get(c.page).charset !== c.load.charset;
      if (c.pixels > 0 && guessed) c.notes.push('left out of the pixel check: it declares no charset');
      else if (c.pixels > 0) c.problems.push(`screenshot: ${pct(c.pixels)} of the pixels differ`);
      if (c.pixels > 0 || o.shots) {
        const base = path.join(o.work, 'shots', `cp${cp}`, c.mode, c.page);
        fs.mkdirSync(path.dirname(base), { recursive: true });
        fs.writeFileSync(`${base}.original.png`, originals.get(c.page).png);
        fs.writeFileSync(`${base}.encrypted.png`, c.load.png);
      }
    });
    for (const l of loads) delete l.png;

    for (const c of cells) {
      results.push(c);
      if (!c.load) continue;
      const orig = originals.get(c.page);
      if (orig.error || c.load.error) {
        c.problems.push(`browser: ${orig.error || c.load.error}`);
        continue;
      }
      c.textEqual = orig.text === c.load.text;
      if (!c.textEqual) c.problems.push(`visible text differs ${textDiff(orig.text, c.load.text)}`);
      for (const want of c.entry.expect || []) {
        if (!c.load.text.includes(want)) c.problems.push(`encrypted page does not show ${JSON.stringify(want)}`);
        if (!orig.text.includes(want)) c.problems.push(`original page does not show ${JSON.stringify(want)}`);
      }
      if (orig.title !== c.load.title)
        c.notes.push(`title ${JSON.stringify(orig.title)} became ${JSON.stringify(c.load.title)}`);
      if (orig.compatMode !== c.load.compatMode)
        c.problems.push(`rendering mode ${orig.compatMode} became ${c.load.compatMode}`);
      c.browserCharset = c.load.charset;
      c.originalCharset = orig.charset;
      // A page that names no charset is read in the browser's guess from its
      // bytes; its output is ASCII, which the guess cannot follow, and there
      // is no declaration to carry.
      if (orig.charset !== c.load.charset) {
        const said = `the browser read it as ${c.load.charset}, the original as ${orig.charset}`;
        if (c.charset && c.charset.by.startsWith('ANSI')) c.notes.push(`${said} (it declares no charset)`);
        else c.problems.push(said);
      }
      const moved = c.load.headInBody.length - orig.headInBody.length;
      if (moved > 0) {
        const kinds = [...new Set(c.load.headInBody)].join(', ');
        c.notes.push(`${moved} head element${moved > 1 ? 's' : ''} (${kinds}) now in the body` +
          (c.mode === 'whole' ? ' (whole-page mode writes the head there)' : ''));
      }
    }
  }

  // Report.
  const lines = [];
  const say = (s = '') => { lines.push(s); console.log(s); };
  say(`browser check (${o.browser}): ${pages.length} pages x ${MODES.length} modes on code pages ${o.codepages.join(', ')}` +
    (o.wineRun ? ', Windows build under Wine' : ''));
  say('code page  mode        pages  checked  text equal  charset kept  escapes ok  nothing to encrypt  pixels median  worst');
  for (const cp of o.codepages) {
    for (const mode of MODES) {
      const cs = results.filter((c) => c.cp === cp && c.mode === mode.name);
      const checked = cs.filter((c) => !c.skipped);
      const eq = checked.filter((c) => c.textEqual).length;
      const kept = checked.filter((c) => c.browserCharset !== undefined && c.browserCharset === c.originalCharset).length;
      const esc = checked.filter((c) => c.pieces !== undefined && !c.problems.some((x) => x.startsWith('escape check'))).length;
      const nothing = checked.filter((c) => c.pieces === 0).length;
      const px = checked.filter((c) => c.pixels !== undefined);
      const worst = px.reduce((w, c) => (!w || c.pixels > w.pixels ? c : w), null);
      say(`${String(cp).padEnd(9)}  ${mode.name.padEnd(10)}  ${String(cs.length).padStart(5)}  ${String(checked.length).padStart(7)}` +
        `  ${String(eq).padStart(10)}  ${String(kept).padStart(12)}  ${String(esc).padStart(10)}  ${String(nothing).padStart(18)}` +
        `  ${pct(median(px.map((c) => c.pixels))).padStart(13)}  ${worst ? `${pct(worst.pixels)}${worst.pixels > 0 ? ` ${worst.page}` : ''}` : '-'}`);
    }
  }
  say();
  for (const f of cliFailures) say(`FAIL     ${f}`);
  for (const c of results) {
    const tag = `cp${c.cp} ${c.mode.padEnd(10)} ${c.page}`;
    if (c.skipped) { say(`skipped  ${tag}: ${c.skipped}`); continue; }
    for (const p of c.problems) say(`FAIL     ${tag}: ${p}`);
    if (c.pieces === 0) say(`nothing  ${tag}: ${c.cli.why || 'no escaped piece'}`);
    if (c.pixels > 0 || c.notes.length)
      say(`pixels   ${tag}: ${pct(c.pixels || 0)} differ${c.notes.length ? '; ' + c.notes.join('; ') : ''}`);
  }
  say();
  const checkedCells = results.filter((c) => !c.skipped);
  const nFailed = checkedCells.filter((c) => c.problems.length).length;
  say(`${((Date.now() - started) / 1000).toFixed(1)} s, work files in ${o.work}`);
  fs.writeFileSync(path.join(o.work, 'report.txt'), lines.join('\n') + '\n');
  fs.writeFileSync(path.join(o.work, 'report.json'), JSON.stringify(results.map((c) => ({
    cp: c.cp, mode: c.mode, page: c.page, skipped: c.skipped, cli: c.cli.state, pieces: c.pieces,
    charset: c.charset && c.charset.label, browserCharset: c.browserCharset, originalCharset: c.originalCharset,
    textEqual: c.textEqual, pixels: c.pixels,
    problems: c.problems, notes: c.notes,
  })), null, 1));
  say(`${checkedCells.length - nFailed} passed, ${nFailed + cliFailures.length} failed, ${results.length - checkedCells.length} skipped`);
  process.exitCode = nFailed || cliFailures.length ? 1 : 0;
}

main().catch((e) => {
  console.error(`browser check: ${e.stack || e.message}`);
  process.exitCode = 2;
});
