'use strict';
// Encrypted pages behave as their originals in Chromium: a declared page
// keeps its charset for what the browser decodes outside the script (a
// form's submission, external scripts and style sheets without a charset of
// their own, links), and pages encrypted with --all-scripts run their
// scripts as before.
//
//   QUORVEX_CLI=build/linux/app/cli/quorvex-cli node --test behaviour.test.js
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { pathToFileURL } = require('url');
const { Browser } = require('./chromium');

const CLI = process.env.QUORVEX_CLI;
const SITE = path.join(__dirname, 'site');
const WAIT_MS = 30000;

function encrypt(args, files) {
  if (!CLI) throw new Error('QUORVEX_CLI names no quorvex-cli');
  return execFileSync(CLI, ['--codepage', '936', ...args, ...files], { encoding: 'utf8' });
}

// Files below root over http, with no charset in any header, so that what
// the page says decides; every request's path is kept as it came.
async function serve(root) {
  const waiting = [];
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    for (const w of waiting.splice(0)) w();
    if (req.url.startsWith('/submit')) {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('ok');
      return;
    }
    const file = path.join(root, decodeURIComponent(req.url.split('?')[0]));
    if (!file.startsWith(root) || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[path.extname(file)];
    res.writeHead(200, { 'Content-Type': type || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    // The first request from position `from` on whose path starts so.
    request(from, prefix) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no request for ${prefix}`)), WAIT_MS);
        const look = () => {
          const hit = requests.slice(from).find((r) => r.startsWith(prefix));
          if (hit) { clearTimeout(timer); resolve(hit); } else waiting.push(look);
        };
        look();
      });
    },
    count: () => requests.length,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-behaviour-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function wrappers(file) {
  return fs.readFileSync(file, 'latin1').split('<SCRIPT LANGUAGE="Javascript">').length - 1;
}

test('declared pages keep their charset after whole-page encryption', async (t) => {
  const work = tempDir(t);
  fs.cpSync(SITE, path.join(work, 'original'), { recursive: true });
  fs.cpSync(SITE, path.join(work, 'encrypted'), { recursive: true });
  for (const dir of ['utf8', 'gbk'])
    encrypt(['--out', path.join(work, 'encrypted', dir)], [path.join(SITE, dir, 'form.html')]);
  const server = await serve(work);
  t.after(() => server.close());
  const browser = await Browser.launch({ lang: 'zh-CN' });
  t.after(() => browser.close());

  const expected = {
    utf8: { charset: 'UTF-8', submitted: '/submit?q=caf%C3%A9+%E4%B8%AD', link: '?q=%E9%93%BE%E6%8E%A5' },
    gbk: { charset: 'GBK', submitted: '/submit?q=caf%A8%A6+%D6%D0', link: '?q=%C1%B4%BD%D3' },
  };
  for (const [dir, want] of Object.entries(expected)) {
    const seen = {};
    for (const side of ['original', 'encrypted']) {
      const tab = await browser.openTab(`http://127.0.0.1:${server.port}/${side}/${dir}/form.html`);
      try {
        const facts = JSON.parse(await tab.evaluate(`JSON.stringify({
          charset: document.characterSet,
          title: document.title,
          fromScript: document.getElementById('from-script').textContent,
          fromStyle: getComputedStyle(document.querySelector('.mark'), '::before').content,
          link: new URL(document.getElementById('link').href).search,
        })`));
        const before = server.count();
        await tab.evaluate(`document.getElementById('q').value = 'caf\\u00e9 \\u4e2d'; document.forms[0].submit(); true`);
        facts.submitted = await server.request(before, '/submit');
        seen[side] = facts;
      } finally {
        await tab.close();
      }
    }
    assert.deepStrictEqual(seen.encrypted, seen.original, `${dir}: the encrypted page behaves as the original`);
    assert.deepStrictEqual(seen.original, {
      charset: want.charset, title: '表单与外部文件 café', fromScript: '脚本写出：《中文》 café',
      fromStyle: '"→ 样式 "', link: want.link, submitted: want.submitted,
    }, `${dir}: the original as written`);
  }
});

// Each case is a page of its own; act runs in both pages once they have
// loaded, and what it returns is compared with the rest.
const SCRIPT_CASES = [
  {
    name: 'a block that defines the function an onclick calls',
    page: '<button id="b" onclick="hello(this)">press</button><p id="out">not yet</p>' +
      '<script>function hello(b) { document.getElementById("out").textContent = "pressed " + b.id; console.log("hello ran"); }</script>',
    blocks: 1,
    act: 'document.getElementById("b").click(); document.getElementById("out").textContent',
  },
  {
    name: 'a block that calls document.write',
    page: '<p>before</p><script>document.write("<p id=w>written " + (1 + 1) + "</p>"); console.log("wrote")</script><p>after</p>',
    blocks: 1,
    act: 'document.getElementById("w").textContent',
  },
  {
    name: 'a block that reads document.currentScript',
    page: '<div id="box"><script data-name="reader">var me = document.currentScript;' +
      ' document.write("<p>" + me.dataset.name + " in " + me.parentNode.id + "</p>");' +
      ' console.log("current", me.dataset.name, me.textContent.length)</script></div>',
    blocks: 1,
    act: 'JSON.stringify({ name: me.dataset.name, parent: me.parentNode.id, connected: me.isConnected,' +
      ' next: me.nextElementSibling && me.nextElementSibling.outerHTML })',
    // What differs: the block is written by the wrapper, which stays in
    // front of it.
    also: 'me.previousElementSibling ? me.previousElementSibling.outerHTML.slice(0, 30) : null',
  },
  {
    name: 'an onload handler',
    page: '<body onload="init()"><p id="state">loading</p>' +
      '<script>function init() { document.getElementById("state").textContent = "loaded"; console.log("onload ran"); }</script></body>',
    blocks: 1,
    act: 'document.getElementById("state").textContent',
  },
  {
    name: 'two blocks, the second using the first one\'s variable',
    page: '<script>var shared = 41;</script><p>between</p><script type="text/javascript">' +
      'document.write("<p id=s>" + (shared + 1) + "</p>"); console.log("shared", shared)</script>',
    blocks: 2,
    act: 'document.getElementById("s").textContent',
  },
  {
    name: 'a block inside noscript',
    page: '<noscript><script>document.write("<p>from noscript</p>")</script><p>scripts are off</p></noscript>' +
      '<script>console.log("noscript holds", document.querySelector("noscript").textContent.length, "characters")</script>',
    blocks: 1,
    act: 'document.querySelector("noscript").textContent',
  },
  {
    name: 'blocks of every kind side by side',
    page: '<script src="helper.js"></script><script type="module">console.log("module ran")</script>' +
      '<script type="application/json" id="data">{"a": 1}</script><script type="text/template" id="tpl"><p>t</p></script>' +
      '<script language="JavaScript">console.log("language block", helper())</script>' +
      '<script>console.log("data", JSON.parse(document.getElementById("data").textContent).a, document.getElementById("tpl").innerHTML)</script>',
    blocks: 2,
    files: { 'helper.js': 'function helper() { return "helper"; }' },
    act: 'document.scripts.length > 0',
  },
];

test('pages encrypted with --all-scripts run their scripts as before', async (t) => {
  const work = tempDir(t);
  const original = path.join(work, 'original'), encrypted = path.join(work, 'encrypted');
  fs.mkdirSync(original);
  fs.mkdirSync(encrypted);
  SCRIPT_CASES.forEach((c, k) => {
    fs.writeFileSync(path.join(original, `case${k}.html`), `<!DOCTYPE html>\n<html><head><title>case ${k}</title></head>\n${c.page}\n</html>\n`);
    for (const [name, text] of Object.entries(c.files || {}))
      for (const dir of [original, encrypted]) fs.writeFileSync(path.join(dir, name), text);
  });
  encrypt(['--all-scripts', '--out', encrypted], SCRIPT_CASES.map((c, k) => path.join(original, `case${k}.html`)));
  const browser = await Browser.launch({ lang: 'en-US' });
  t.after(() => browser.close());

  for (const [k, c] of SCRIPT_CASES.entries()) {
    assert.strictEqual(wrappers(path.join(encrypted, `case${k}.html`)), c.blocks, `${c.name}: blocks encrypted`);
    const seen = {};
    for (const dir of [original, encrypted]) {
      const tab = await browser.openTab(pathToFileURL(path.join(dir, `case${k}.html`)).href);
      try {
        // Modules run after the parse: their lines come by the load event.
        const acted = await tab.evaluate(c.act);
        const text = await tab.evaluate('document.body.innerText');
        seen[dir] = { text, acted, console: [...tab.console] };
        if (c.also) t.diagnostic(`${c.name}, ${dir === original ? 'original' : 'encrypted'}: ${await tab.evaluate(c.also)}`);
      } finally {
        await tab.close();
      }
    }
    assert.deepStrictEqual(seen[encrypted], seen[original], c.name);
    assert.ok(seen[original].console.length > 0 || c.name.includes('noscript'), `${c.name}: the original logged nothing`);
  }
});
