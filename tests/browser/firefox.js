'use strict';
// Headless Firefox driven over its built-in WebDriver BiDi, with the same
// load() as chromium.js. Node 20 has its WebSocket behind
// --experimental-websocket, which the runner of this file must give.
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { VIEW_WIDTH, VIEW_HEIGHT, MAX_SHOT_HEIGHT, PAGE_FACTS } = require('./chromium');

const START_TIMEOUT_MS = 60000;
const CALL_TIMEOUT_MS = 60000;

// Nothing reaches the network (a web font a page names fails at once), no
// first-run pages, one CSS pixel per screen pixel, no visited links (pages
// of one run link to each other), and a page that names no charset is read
// in the reader's own, as a reader on that code page reads it.
function userPrefs(lang, fallbackCharset) {
  const prefs = {
    'browser.shell.checkDefaultBrowser': false,
    'browser.startup.homepage_override.mstone': 'ignore',
    'datareporting.policy.dataSubmissionEnabled': false,
    'network.proxy.type': 1,
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': 9,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': 9,
    'network.proxy.socks_remote_dns': true,
    'layout.css.devPixelsPerPx': '1.0',
    'intl.accept_languages': lang,
    'layout.css.visited_links_enabled': false,
  };
  if (fallbackCharset) prefs['intl.charset.fallback.override'] = fallbackCharset;
  return Object.entries(prefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join('');
}

class Browser {
  static async launch({ binary = 'firefox', lang = 'en-US', fallbackCharset = null } = {}) {
    if (typeof WebSocket !== 'function') throw new Error('run node with --experimental-websocket');
    const b = new Browser();
    b.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-firefox-'));
    fs.writeFileSync(path.join(b.profile, 'user.js'), userPrefs(lang, fallbackCharset));
    b.proc = spawn(binary, ['--headless', '--no-remote', '--profile', b.profile, '--remote-debugging-port=0'], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    b.exited = new Promise((resolve) => { b.proc.on('exit', resolve); b.proc.on('error', resolve); });
    b.nextId = 0;
    b.pending = new Map();
    b.dead = null;
    let stderr = '';
    const address = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`firefox gave no WebDriver BiDi address: ${stderr.slice(-800)}`)),
        START_TIMEOUT_MS);
      b.proc.stderr.on('data', (d) => {
        stderr = (stderr + d).slice(-8000);
        const m = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(stderr);
        if (m) { clearTimeout(timer); resolve(m[1]); }
      });
      b.proc.on('error', (e) => { clearTimeout(timer); reject(new Error(`cannot run ${binary}: ${e.message}`)); });
      b.proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`firefox ended (${code}): ${stderr.slice(-800)}`)); });
    });
    try {
      b.ws = new WebSocket(`${await address}/session`);
      await new Promise((resolve, reject) => {
        b.ws.onopen = resolve;
        b.ws.onerror = () => reject(new Error('cannot reach firefox over WebDriver BiDi'));
      });
      b.ws.onmessage = (e) => b.dispatch(JSON.parse(e.data));
      b.ws.onclose = () => b.failAll(new Error('firefox closed its WebDriver BiDi connection'));
      await b.send('session.new', { capabilities: {} });
    } catch (e) {
      await b.close();
      throw e;
    }
    return b;
  }

  dispatch(msg) {
    const p = msg.id !== undefined && this.pending.get(msg.id);
    if (!p) return;
    this.pending.delete(msg.id);
    clearTimeout(p.timer);
    if (msg.type === 'error') p.reject(new Error(`${p.method}: ${msg.error}: ${msg.message}`));
    else p.resolve(msg.result);
  }

  failAll(err) {
    this.dead = this.dead || err;
    for (const p of this.pending.values()) { clearTimeout(p.timer); p.reject(err); }
    this.pending.clear();
  }

  send(method, params = {}) {
    if (this.dead) return Promise.reject(this.dead);
    const id = ++this.nextId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer from firefox`));
      }, CALL_TIMEOUT_MS);
      this.pending.set(id, { resolve, reject, method, timer });
      this.ws.send(JSON.stringify({ id, method, params }));
    });
  }

  async evaluate(context, expression) {
    const r = await this.send('script.evaluate', { expression, target: { context }, awaitPromise: true });
    if (r.type === 'exception') throw new Error(`page script failed: ${r.exceptionDetails.text}`);
    return r.result.value;
  }

  // Loads a file in a fresh tab and returns what a reader gets from it.
  async load(file) {
    const { context } = await this.send('browsingContext.create', { type: 'tab' });
    try {
      const viewport = (height) => this.send('browsingContext.setViewport',
        { context, viewport: { width: VIEW_WIDTH, height }, devicePixelRatio: 1 });
      await viewport(VIEW_HEIGHT);
      await this.send('browsingContext.navigate', { context, url: pathToFileURL(file).href, wait: 'complete' });
      await this.evaluate(context,
        'document.fonts.ready.then(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))))');
      const page = JSON.parse(await this.evaluate(context, PAGE_FACTS));
      const height = Math.max(1, Math.min(page.height, MAX_SHOT_HEIGHT));
      await viewport(height);
      await this.evaluate(context,
        'new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))))');
      const shot = await this.send('browsingContext.captureScreenshot', { context });
      page.png = Buffer.from(shot.data, 'base64');
      return page;
    } finally {
      await this.send('browsingContext.close', { context }).catch(() => {});
    }
  }

  async close() {
    if (this.ws && !this.dead) await this.send('browser.close').catch(() => {});
    if (this.proc.exitCode === null && this.proc.signalCode === null && this.proc.pid !== undefined) {
      const killer = setTimeout(() => this.proc.kill('SIGKILL'), 10000);
      await this.exited;
      clearTimeout(killer);
    }
    fs.rmSync(this.profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

module.exports = { Browser };
