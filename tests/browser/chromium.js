'use strict';
// Headless Chromium driven over its DevTools pipe (fd 3 in, fd 4 out, one JSON
// message per NUL), so nothing but Node's standard library is needed.
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');

const VIEW_WIDTH = 1000;
const VIEW_HEIGHT = 800;
// Long pages are compared over their first screens only: enough to see a
// lost style sheet or a shifted layout, and it keeps the pixel work small.
const MAX_SHOT_HEIGHT = 4000;
const LOAD_TIMEOUT_MS = 30000;

// What a reader gets from a loaded page, as JSON; both browsers use it.
const PAGE_FACTS = `JSON.stringify({
  text: document.body ? document.body.innerText : '',
  title: document.title,
  charset: document.characterSet,
  compatMode: document.compatMode,
  headInBody: document.body ? [...document.body.querySelectorAll('title, meta, link, style, base')]
    .map(e => e.localName) : [],
  height: Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0),
})`;

function chromiumFlags(userDataDir, lang) {
  const flags = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic',
    `--user-data-dir=${userDataDir}`,
    '--remote-debugging-pipe', '--hide-scrollbars', `--lang=${lang}`,
    // Pages that name a web font or a home page must not reach the network;
    // a test's own server on this machine is reached.
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
  ];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  return flags;
}

class Browser {
  static async launch({ binary = 'chromium', lang = 'en-US' } = {}) {
    const b = new Browser();
    b.userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-chromium-'));
    b.proc = spawn(binary, [...chromiumFlags(b.userDataDir, lang), 'about:blank'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
    });
    b.stderrTail = '';
    b.proc.stderr.on('data', (d) => { b.stderrTail = (b.stderrTail + d).slice(-4000); });
    b.exited = new Promise((resolve) => { b.proc.on('exit', resolve); b.proc.on('error', resolve); });
    b.dead = null;
    b.proc.on('error', (e) => b.failAll(new Error(`cannot run ${binary}: ${e.message}`)));
    b.proc.on('exit', (code, signal) =>
      b.failAll(new Error(`chromium ended (${signal || code}): ${b.stderrTail.slice(-800)}`)));
    b.nextId = 0;
    b.pending = new Map();
    b.listeners = new Set();
    let buf = Buffer.alloc(0);
    b.proc.stdio[4].on('data', (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      let end;
      while ((end = buf.indexOf(0)) >= 0) {
        const msg = JSON.parse(buf.subarray(0, end).toString('utf8'));
        buf = buf.subarray(end + 1);
        b.dispatch(msg);
      }
    });
    b.proc.stdio[3].on('error', () => {});
    try {
      await b.send('Browser.getVersion');
    } catch (e) {
      await b.close();
      throw e;
    }
    return b;
  }

  dispatch(msg) {
    if (msg.id !== undefined) {
      const p = this.pending.get(msg.id);
      if (!p) return;
      this.pending.delete(msg.id);
      if (msg.error) p.reject(new Error(`${p.method}: ${msg.error.message}`));
      else p.resolve(msg.result);
      return;
    }
    for (const l of this.listeners) l(msg);
  }

  failAll(err) {
    this.dead = this.dead || err;
    for (const p of this.pending.values()) p.reject(err);
    this.pending.clear();
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.dead) return Promise.reject(this.dead);
    const id = ++this.nextId;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.proc.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }

  waitFor(predicate, ms, what) {
    let listener, timer;
    return new Promise((resolve, reject) => {
      listener = (msg) => { if (predicate(msg)) resolve(msg); };
      this.listeners.add(listener);
      timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
    }).finally(() => { this.listeners.delete(listener); clearTimeout(timer); });
  }

  // Loads a file in a fresh tab and returns what a reader gets from it.
  async load(file) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    try {
      const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
      const s = (m, p) => this.send(m, p, sessionId);
      await s('Page.enable');
      await s('Emulation.setDeviceMetricsOverride', {
        width: VIEW_WIDTH, height: VIEW_HEIGHT, deviceScaleFactor: 1, mobile: false,
      });
      const loaded = this.waitFor((m) => m.method === 'Page.loadEventFired' && m.sessionId === sessionId,
        LOAD_TIMEOUT_MS, `load of ${file}`);
      const nav = await s('Page.navigate', { url: pathToFileURL(file).href });
      if (nav.errorText) throw new Error(`navigation to ${file} failed: ${nav.errorText}`);
      await loaded;
      // Let fonts and the first frames settle before reading and shooting.
      await s('Runtime.evaluate', {
        expression: 'document.fonts.ready.then(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))))',
        awaitPromise: true,
      });
      const facts = await s('Runtime.evaluate', { expression: PAGE_FACTS, returnByValue: true });
      if (facts.exceptionDetails) throw new Error(`page script failed in ${file}`);
      const page = JSON.parse(facts.result.value);
      // The shot is taken through a window as tall as the page: capturing
      // beyond a short one resizes it behind the page's back, and scripts
      // that watch the header (IntersectionObserver) then race the capture.
      const height = Math.max(1, Math.min(page.height, MAX_SHOT_HEIGHT));
      await s('Emulation.setDeviceMetricsOverride', {
        width: VIEW_WIDTH, height, deviceScaleFactor: 1, mobile: false,
      });
      await s('Runtime.evaluate', {
        expression: 'new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))))',
        awaitPromise: true,
      });
      const shot = await s('Page.captureScreenshot', {
        format: 'png', clip: { x: 0, y: 0, width: VIEW_WIDTH, height, scale: 1 },
      });
      page.png = Buffer.from(shot.data, 'base64');
      return page;
    } finally {
      await this.send('Target.closeTarget', { targetId }).catch(() => {});
    }
  }

  // A fresh tab on url (file or http), with what its scripts log and throw.
  async openTab(url) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const s = (m, p) => this.send(m, p, sessionId);
    const consoleLines = [];
    const listener = (msg) => {
      if (msg.sessionId !== sessionId) return;
      if (msg.method === 'Runtime.consoleAPICalled')
        consoleLines.push(`${msg.params.type}: ${msg.params.args.map((a) => (a.value !== undefined ? a.value : a.description)).join(' ')}`);
      else if (msg.method === 'Runtime.exceptionThrown') {
        const d = msg.params.exceptionDetails;
        consoleLines.push(`exception: ${(d.exception && d.exception.description) || d.text}`);
      }
    };
    this.listeners.add(listener);
    const tab = {
      console: consoleLines,
      evaluate: async (expression) => {
        const r = await s('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
        if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.text}`);
        return r.result.value;
      },
      close: async () => {
        this.listeners.delete(listener);
        await this.send('Target.closeTarget', { targetId }).catch(() => {});
      },
    };
    try {
      await s('Page.enable');
      await s('Runtime.enable');
      const loaded = this.waitFor((m) => m.method === 'Page.loadEventFired' && m.sessionId === sessionId,
        LOAD_TIMEOUT_MS, `load of ${url}`);
      loaded.catch(() => {});  // a failed navigation says why
      const nav = await s('Page.navigate', { url });
      if (nav.errorText) throw new Error(`navigation to ${url} failed: ${nav.errorText}`);
      await loaded;
    } catch (e) {
      await tab.close();
      throw e;
    }
    return tab;
  }

  async close() {
    if (this.proc.exitCode === null && this.proc.signalCode === null && this.proc.pid !== undefined) {
      await Promise.race([this.send('Browser.close').catch(() => {}),
        new Promise((r) => setTimeout(r, 5000))]);
      const killer = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
      await this.exited;
      clearTimeout(killer);
    }
    fs.rmSync(this.userDataDir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

module.exports = { Browser, VIEW_WIDTH, VIEW_HEIGHT, MAX_SHOT_HEIGHT, PAGE_FACTS };
