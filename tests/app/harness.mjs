// Starts the real application for end-to-end tests and reaches it the way a user and its page do:
// its windows through the X display, its page over the DevTools protocol.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const requireFromUi = createRequire(path.resolve(process.env.HALVORA_UI_DIR, 'package.json'));
const { chromium } = requireFromUi('playwright-core');
const x11Script = path.join(path.dirname(new URL(import.meta.url).pathname), 'x11.py');

export const appPath = path.resolve(process.env.HALVORA_APP);

/** A fresh folder below the temporary folder, removed by the returned function. */
export function makeTempDir(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Polls check() until it gives a truthy value and returns that value. There is no time limit of its
 * own (the test's timeout is the limit); it gives up at once when the application has ended.
 */
export async function waitFor(what, check, app) {
  for (;;) {
    const value = await check();
    if (value) return value;
    if (app && app.exit) {
      throw new Error(`application ended (${JSON.stringify(app.exit)}) while waiting for ${what}\n${app.stderr}`);
    }
    await sleep(100);
  }
}

/**
 * Starts the application with its own home and XDG folders. options: args, display (default: the
 * test environment's), env (added to or replacing the environment; undefined removes), home (a home folder to use
 * instead of a fresh one, for a second run over the first one's files).
 */
export async function startApp({ args = [], display = process.env.DISPLAY, env = {}, home: givenHome } = {}) {
  const temp = makeTempDir('halvora-app-');
  const home = givenHome ?? path.join(temp.dir, 'home');
  const folders = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
  const port = await freePort();
  const childEnv = {
    ...process.env,
    ...folders,
    DISPLAY: display,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...env,
  };
  // A variable given as undefined is left out.
  for (const [name, value] of Object.entries(childEnv)) if (value === undefined) delete childEnv[name];
  const startedAt = performance.now();
  const child = spawn(appPath, args, { cwd: temp.dir, stdio: ['ignore', 'pipe', 'pipe'], env: childEnv });
  const app = {
    pid: child.pid,
    startedAt,
    port,
    display,
    home,
    stderr: '',
    exit: null,
    browser: null,
  };
  child.stdout.resume();
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => (app.stderr += text));
  app.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      app.exit = { code, signal };
      resolve(app.exit);
    });
  });
  app.stop = async () => {
    await app.browser?.close().catch(() => {});
    if (!app.exit) child.kill('SIGKILL');
    await app.exited;
    temp.remove();
  };
  return app;
}

/** Connects to the application's page over the DevTools protocol, once the page can call commands. */
export async function connectPage(app) {
  const endpoint = `http://127.0.0.1:${app.port}`;
  await waitFor('the DevTools endpoint', () => fetch(`${endpoint}/json/version`).then((r) => r.ok, () => false), app);
  app.browser = await chromium.connectOverCDP(endpoint, { noDefaults: true });
  const page = await waitFor('the page', () => app.browser.contexts()[0]?.pages()[0], app);
  await page.waitForFunction(() => typeof window.halvora?.invoke === 'function');
  return page;
}

/** Calls a command from the page: { ok: true, value } or { ok: false, error }. */
export function invoke(page, name, args) {
  return page.evaluate(
    ([name, args]) =>
      window.halvora.invoke(name, args).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error }),
      ),
    [name, args],
  );
}

async function x11(display, ...args) {
  const { stdout } = await run('/usr/bin/python3', [x11Script, ...args.map(String)], { env: { ...process.env, DISPLAY: display } });
  return stdout;
}

/** The X windows of the application's process. */
export async function windowsOf(app) {
  const out = await x11(app.display, 'windows', app.pid);
  return out.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

/** The main window when it is on the screen. */
export async function visibleMainWindow(app) {
  const windows = await windowsOf(app);
  return windows.find((w) => w.topLevel && w.viewable && !w.overrideRedirect && !w.inTray);
}

/** The tray icon when a tray shows it. */
export async function trayIcon(app) {
  const windows = await windowsOf(app);
  return windows.find((w) => w.inTray && w.viewable);
}

/** An open popup (the tray menu). */
export async function openMenu(app) {
  const windows = await windowsOf(app);
  return windows.find((w) => w.topLevel && w.viewable && w.overrideRedirect);
}

/** Whether a tray host has taken the tray of the display. */
export async function hasTray(display) {
  return (await x11(display, 'has-tray')).trim() === 'yes';
}

export const click = (display, window, x, y, button) => x11(display, 'click', window.id, x, y, button);
export const closeWindow = (display, window) => x11(display, 'close', window.id);

/**
 * An X server of the test's own, optionally with a tray host, for what the shared display cannot
 * show: a desktop without a tray, or every window that a process maps.
 */
export async function startDisplay({ tray = false } = {}) {
  // The server takes the first display number that is free in this network namespace and tells
  // it on descriptor 3. It listens only on that number's abstract socket, which belongs to the
  // namespace, and makes no socket file in /tmp/.X11-unix: every namespace shares that folder, so
  // a server of another namespace may hold the same number, and its file would be taken over.
  // Without resets, the display keeps its state when its last client leaves.
  const server = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-nolisten', 'unix', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
  );
  let number = '';
  for await (const chunk of server.stdio[3]) {
    number += chunk;
    if (number.includes('\n')) break;
  }
  const screen = { display: `:${number.trim()}`, processes: [server] };
  /** Starts a tray host and waits until it has taken the tray. */
  screen.startTray = async () => {
    screen.processes.push(
      spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '200', '--height', '24'], {
        stdio: 'ignore',
        env: { ...process.env, DISPLAY: screen.display },
      }),
    );
    await waitFor('the tray host', () => hasTray(screen.display));
  };
  /** Records every window mapped from now on. */
  screen.watchMaps = async () => {
    const watcher = spawn('/usr/bin/python3', [x11Script, 'watch-maps'], {
      stdio: ['ignore', 'pipe', 'inherit'],
      env: { ...process.env, DISPLAY: screen.display },
    });
    screen.processes.push(watcher);
    const log = { lines: [] };
    let buffer = '';
    let ready;
    const isReady = new Promise((resolve) => (ready = resolve));
    watcher.stdout.setEncoding('utf8');
    watcher.stdout.on('data', (text) => {
      buffer += text;
      const lines = buffer.split('\n');
      buffer = lines.pop();
      for (const line of lines) {
        if (line === 'ready') ready();
        else log.lines.push(JSON.parse(line));
      }
    });
    await isReady;
    return log;
  };
  screen.stop = async () => {
    for (const child of screen.processes.reverse()) {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await ended;
      }
    }
  };
  if (tray) await screen.startTray();
  return screen;
}
