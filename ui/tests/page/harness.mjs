import { createReadStream } from 'node:fs';
import { mkdir, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { standInCore } from './standInCore.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, '../../dist');
export const artifacts = resolve(process.env.HALVORA_TEST_ARTIFACTS ?? join(here, '../../test-artifacts/page'));

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

/** Serves the built page from ui/dist on 127.0.0.1 at a free port. */
export async function serveDist() {
  await stat(join(dist, 'index.html')).catch(() => {
    throw new Error(`No built page in ${dist}: run "npm run build" (or "npm run test:page", which builds) first.`);
  });
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist)) {
      response.writeHead(403).end();
      return;
    }
    stat(file).then(
      (info) => {
        if (!info.isFile()) throw new Error('not a file');
        response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
        createReadStream(file).pipe(response);
      },
      () => response.writeHead(404).end(),
    );
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

/** Debian's Chromium, headless; as root it cannot use its sandbox. */
export function launchChromium() {
  const args = ['--disable-gpu', '--no-first-run', '--lang=en-US'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: '/usr/bin/chromium', args, timeout: 30_000 });
}

/**
 * One page of the dashboard against a stand-in core with the given config, in a context of its
 * own (fresh storage). Collects the page's console lines and fails on page errors.
 */
export async function openDashboard(browser, url, config = {}, { scale = 1, width = 700, height = 500 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale, locale: 'en-US' });
  context.setDefaultTimeout(10_000);
  await context.addInitScript(standInCore, config);
  const page = await context.newPage();
  const consoleLines = [];
  const pageErrors = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('pageerror', (error) => pageErrors.push(error));
  await page.goto(url);
  await page.getByRole('heading', { name: /^Connect to / }).waitFor();
  return { context, page, consoleLines, pageErrors };
}

/** The calls the page made to the stand-in core, optionally of one command only. */
export async function callsOf(page, name) {
  const calls = await page.evaluate(() => window.__core.calls);
  return name ? calls.filter((c) => c.name === name) : calls;
}

/** Waits, for at most ten seconds, until the page has made a call that matches. */
export async function waitForCall(page, name, args = {}) {
  await page.waitForFunction(
    ([n, a]) => window.__core.calls.some((c) => c.name === n && Object.entries(a).every(([k, v]) => c.args[k] === v)),
    [name, args],
    { timeout: 10_000 },
  );
}

export const coreState = (page) =>
  page.evaluate(() => {
    const s = window.__core.state;
    return { ...s, authorized: [...s.authorized], hold: [...s.hold], held: s.held.map((h) => h.name) };
  });

export const release = (page, name) => page.evaluate((n) => window.__core.release(n), name);

/** Keeps a picture of the window as a test artifact. */
export async function screenshot(page, name) {
  await mkdir(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, `${name}.png`) });
}

/** The card of one account. */
export const card = (page, id) => page.locator(`section.card[data-account="${id}"]`);

/**
 * Serves the built page and starts Chromium before the file's tests, and ends both (and every page
 * opened) after them. Returns the function that opens the dashboard with a stand-in core.
 */
export function dashboardSessions() {
  let browser;
  let server;
  const opened = [];
  before(async () => {
    server = await serveDist();
    browser = await launchChromium();
  });
  after(async () => {
    await Promise.all(opened.map((c) => c.close().catch(() => undefined)));
    await browser?.close();
    await server?.close();
  });
  return async (config = {}, options = {}) => {
    const session = await openDashboard(browser, server.url, config, options);
    opened.push(session.context);
    return session;
  };
}

/** Selects a location in the sidebar and waits for its panel. */
export async function showProvider(page, name) {
  await page.locator('.sidebar-item', { hasText: name }).click();
  await page.getByRole('heading', { name: `Connect to ${name}` }).waitFor();
}
