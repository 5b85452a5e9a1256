// Headless Firefox driven over WebDriver BiDi, the protocol Firefox serves
// itself on --remote-debugging-port (a WebSocket), so that nothing but node
// and the browser is needed. Node 20 has its WebSocket client behind
// --experimental-websocket; later versions have it by default.
//
// The same methods as devtools.mjs's Browser and Page, so that one scenario
// drives either browser.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// A fresh profile that reaches nothing outside (no updates, telemetry,
// remote settings or first-run pages), lets a page play sound without a
// gesture, and answers getUserMedia with Firefox's fake devices and no
// prompt. `prefs` adds to these; `env` to the browser's environment.
const kPrefs = {
  'app.update.disabledForTesting': true,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'browser.startup.page': 0,
  'browser.aboutwelcome.enabled': false,
  'browser.newtabpage.enabled': false,
  'browser.safebrowsing.update.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'datareporting.healthreport.uploadEnabled': false,
  'toolkit.telemetry.enabled': false,
  'services.settings.server': 'data:,',
  'network.connectivity-service.enabled': false,
  'network.captive-portal-service.enabled': false,
  'extensions.update.enabled': false,
  'media.autoplay.default': 0,
  'media.autoplay.blocking_policy': 0,
  'media.navigator.streams.fake': true,
  'media.navigator.permission.disabled': true,
};

export class Browser {
  constructor(prefs = {}, env = {}) {
    if (typeof WebSocket !== 'function') {
      throw new Error('this node has no WebSocket: run it with --experimental-websocket');
    }
    this.profile = mkdtempSync(join(tmpdir(), 'zvk-firefox-'));
    const lines = Object.entries({ ...kPrefs, ...prefs })
      .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});`);
    writeFileSync(join(this.profile, 'user.js'), `${lines.join('\n')}\n`);
    this.child = spawn(process.env.ZVK_FIREFOX || 'firefox-esr',
                       ['--headless', '--no-remote', '--remote-debugging-port=0', '--profile', this.profile],
                       { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...env } });
    this.stderr = '';
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.socket = new Promise((resolve, reject) => {
      const onData = (chunk) => {
        this.stderr += chunk;
        const match = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(this.stderr);
        if (match) {
          this.child.stderr.off('data', onData);
          this.child.stderr.on('data', (more) => { this.stderr += more; });
          resolve(this.connect(`${match[1]}/session`));
        }
      };
      this.child.stderr.on('data', onData);
      this.child.on('error', reject);
      this.exited.then((code) => reject(new Error(`firefox exited (${code}) before it listened`)));
    });
    this.session = this.socket.then(() => this.send('session.new', { capabilities: {} }))
      .then(() => this.send('session.subscribe', { events: ['log.entryAdded'] }));
  }

  connect(url) {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(url);
      socket.onopen = () => resolve(socket);
      socket.onerror = () => reject(new Error(`cannot connect to ${url}`));
      socket.onmessage = (event) => this.dispatch(JSON.parse(event.data));
    });
  }

  dispatch(message) {
    if (message.id && this.pending.has(message.id)) {
      const { resolve, reject, method } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.type === 'error') reject(new Error(`${method}: ${message.error}: ${message.message}`));
      else resolve(message.result);
      return;
    }
    if (message.type === 'event') for (const listener of this.listeners) listener(message);
  }

  async send(method, params = {}) {
    const socket = await this.socket;
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // A new tab at `url`; resolves once it has loaded.
  async open(url, { width = 1000, height = 1400 } = {}) {
    await this.session;
    const { context } = await this.send('browsingContext.create', { type: 'tab' });
    const page = new Page(this, context);
    await page.setViewport({ width, height });
    await this.send('browsingContext.navigate', { context, url, wait: 'complete' });
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send('browser.close'), new Promise((r) => setTimeout(r, 5000))]);
    } catch { /* gone */ }
    await Promise.race([this.exited, new Promise((r) => setTimeout(r, 5000))]);
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
    await this.exited;
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

export class Page {
  constructor(browser, context) {
    this.browser = browser;
    this.context = context;
    this.errors = [];
    // Uncaught exceptions and unhandled rejections of this tab's scripts.
    browser.listeners.push(({ method, params }) => {
      if (method === 'log.entryAdded' && params.type === 'javascript' && params.level === 'error' &&
          params.source?.context === context) {
        this.errors.push(params.text);
      }
    });
  }

  async evaluateRaw(expression, resultOwnership = 'none') {
    const reply = await this.browser.send('script.evaluate', {
      expression, target: { context: this.context }, awaitPromise: true, resultOwnership,
    });
    if (reply.type === 'exception') {
      throw new Error(`${expression}: ${reply.exceptionDetails.text}`);
    }
    return reply.result;
  }

  // The value of an expression in the page (awaited when it is a promise),
  // carried across as JSON.
  async evaluate(expression) {
    const result = await this.evaluateRaw(
      `(async () => { const value = await (${expression}); return value === undefined ? undefined : JSON.stringify(value); })()`);
    return result.type === 'string' ? JSON.parse(result.value) : undefined;
  }

  async waitFor(expression, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.evaluate(expression);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${expression}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // Puts `paths` into the file input `selector`, as a user choosing them.
  async setFiles(selector, paths) {
    const element = await this.evaluateRaw(`document.querySelector(${JSON.stringify(selector)})`, 'root');
    if (!element.sharedId) throw new Error(`no element ${selector}`);
    await this.browser.send('input.setFiles',
                            { context: this.context, element: { sharedId: element.sharedId }, files: paths });
  }

  async setViewport({ width, height, deviceScaleFactor = 1 }) {
    await this.browser.send('browsingContext.setViewport',
                            { context: this.context, viewport: { width, height }, devicePixelRatio: deviceScaleFactor });
  }

  // The whole document, not only what the viewport shows.
  async screenshot() {
    const { data } = await this.browser.send('browsingContext.captureScreenshot',
                                             { context: this.context, origin: 'document' });
    return Buffer.from(data, 'base64');
  }
}
