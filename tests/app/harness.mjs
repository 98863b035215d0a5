// Starts the real application for end-to-end tests and reaches it the way a user and its page do:
// its windows through the X display, its page over the DevTools protocol.
//
// Every wait here has a limit and fails with what it waited for, so that a fault ends its test
// with the reason and the test's clean-up still runs. The limits are far above what a sanitizer
// build on a busy machine needs: they are guards, not expectations. Every process started here
// is ended by stopEverything(), which each test file runs after its tests, passed or failed.
import { execFile, spawn } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import assert from 'node:assert/strict';
import { cleanUp } from './mounts.mjs';

const run = promisify(execFile);
const requireFromUi = createRequire(path.resolve(process.env.HALVORA_UI_DIR, 'package.json'));
const { chromium } = requireFromUi('playwright-core');
const x11Script = path.join(path.dirname(new URL(import.meta.url).pathname), 'x11.py');

export const appPath = path.resolve(process.env.HALVORA_APP);

/** The limit of one wait for the application, a display or a page. */
export const waitLimitMs = 60_000;
/** The limit of one look at the display (one run of x11.py) and of one DevTools HTTP request. */
const requestLimitMs = 20_000;
/** How long a process that was asked to end may take before it is killed. */
const endLimitMs = 10_000;

/** A fresh folder below the temporary folder, removed by the returned function. */
export function makeTempDir(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * A stand-in for the user's browser in folder dir: with no desktop handler registered (XDG_DATA_DIRS
 * points at an empty folder), xdg-open hands web addresses to $BROWSER, here a script that writes each
 * one down. Pass env to startApp; opened() gives the addresses in order.
 */
export function browserStandIn(dir) {
  const openedFile = path.join(dir, 'opened');
  const browser = path.join(dir, 'browser');
  writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  chmodSync(browser, 0o755);
  const noData = path.join(dir, 'no-data');
  mkdirSync(noData);
  return {
    env: { BROWSER: browser, XDG_DATA_DIRS: noData, XDG_CURRENT_DESKTOP: undefined, DESKTOP_SESSION: undefined },
    opened: () => (existsSync(openedFile) ? readFileSync(openedFile, 'utf8').split('\n').filter(Boolean) : []),
  };
}

/** Settles as promise does, or fails with what it waited for once limitMs have passed. */
export async function within(what, promise, limitMs = waitLimitMs) {
  let timer;
  const expired = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`gave up after ${limitMs / 1000} s waiting for ${what}`)), limitMs);
  });
  try {
    return await Promise.race([promise, expired]);
  } finally {
    clearTimeout(timer);
  }
}

const tail = (text) => (text.length > 4000 ? `...${text.slice(-4000)}` : text);

/**
 * Polls check() until it gives a truthy value and returns that value. It fails once limitMs have
 * passed, and at once when the watched process (the application, a tray host) has ended.
 */
export async function waitFor(what, check, watched, limitMs = waitLimitMs) {
  let timer;
  const expired = new Promise((resolve, reject) => {
    timer = setTimeout(() => {
      const output = watched ? `; ${watched.name} wrote:\n${tail(watched.stderr)}` : '';
      reject(new Error(`gave up after ${limitMs / 1000} s waiting for ${what}${output}`));
    }, limitMs);
  });
  try {
    for (;;) {
      const value = await Promise.race([check(), expired]);
      if (value) return value;
      if (watched?.exit) {
        throw new Error(
          `${watched.name} ended (${JSON.stringify(watched.exit)}) while waiting for ${what}\n${tail(watched.stderr)}`,
        );
      }
      await Promise.race([sleep(100), expired]);
    }
  } finally {
    clearTimeout(timer);
  }
}

// The processes started here that have not ended yet.
const running = new Set();

/**
 * Starts a process and follows it: exit ({ code, signal } once it has ended), stderr (what it
 * wrote there), ended (a promise of exit). With group, it leads a process group of its own, and
 * whatever it starts (the web engine's processes) is ended with it.
 */
function startProcess(name, command, args, { env = process.env, cwd, group = false, extraPipes = 0 } = {}) {
  const child = spawn(command, args, {
    cwd,
    env,
    detached: group,
    stdio: ['ignore', 'pipe', 'pipe', ...Array(extraPipes).fill('pipe')],
  });
  const proc = { name, child, pid: child.pid, group, exit: null, stderr: '' };
  running.add(proc);
  proc.ended = new Promise((resolve) => {
    const ended = () => {
      running.delete(proc);
      resolve(proc.exit);
    };
    child.on('exit', (code, signal) => {
      proc.exit = { code, signal };
      // The processes the leader started go with it. Its id stays the group's while a member
      // lives, and ids are handed out in turn, so the signal reaches no other process.
      if (group) signalGroup(proc.pid, 'SIGKILL');
    });
    // Once the output is closed too, all of it is in stderr.
    child.on('close', ended);
    child.on('error', (error) => {
      proc.stderr += `${error.message}\n`;
      if (child.pid === undefined) {
        proc.exit = { code: null, signal: null };
        ended();
      }
    });
  });
  child.stdout.resume();
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => (proc.stderr += text));
  return proc;
}

function signalGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    // The group has ended already.
  }
}

/** Ends a process: asks it with SIGTERM when graceful, kills it when it does not end in time. */
async function endProcess(proc, { graceful = false } = {}) {
  if (!proc.exit && graceful) {
    proc.child.kill('SIGTERM');
    await within(`${proc.name} to end on SIGTERM`, proc.ended, endLimitMs).catch(() => {});
  }
  if (!proc.exit) {
    if (proc.group) signalGroup(proc.pid, 'SIGKILL');
    else proc.child.kill('SIGKILL');
  }
  return within(`${proc.name} to end on SIGKILL`, proc.ended, endLimitMs);
}

/** Ends every process started here that still runs. Each test file runs it after its tests. */
export async function stopEverything() {
  await Promise.all([...running].map((proc) => endProcess(proc)));
}

// The last resort, for a test file that ends without its after hooks (an uncaught error).
process.on('exit', () => {
  for (const proc of running) {
    if (proc.exit) continue;
    if (proc.group) signalGroup(proc.pid, 'SIGKILL');
    else proc.child.kill('SIGKILL');
  }
});

/** A port on 127.0.0.1 that nothing listens on just now. */
export async function freePort() {
  const server = createServer();
  await within('a free port', new Promise((resolve) => server.listen(0, '127.0.0.1', resolve)));
  const { port } = server.address();
  await within('a free port to close', new Promise((resolve) => server.close(resolve)));
  return port;
}

/**
/**
 * Starts the application with its own home and XDG folders. options: args, display (of startDisplay(),
 * required), env (added to or replacing the environment; undefined removes), home (a home folder to use
 * instead of a fresh one, for a second run over the first one's files), program (a copy of the
 * application to start instead), group (false: the application does not lead a process group of its
 * own, so that its end alone does not take its dashboard down with it).
 */
export async function startApp({
  args = [],
  display,
  env = {},
  home: givenHome,
  program = appPath,
  group = true,
} = {}) {
  if (!display) throw new Error("startApp needs a display: pass startDisplay()'s screen.display");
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
  const app = startProcess('the application', program, args, { cwd: temp.dir, env: childEnv, group });
  Object.assign(app, { startedAt, port, display, home, env: childEnv, browser: null });
  app.exited = app.ended;
  app.stop = async () => {
    if (app.browser) await within('the DevTools connection to close', app.browser.close(), endLimitMs).catch(() => {});
    try {
      await endProcess(app);
    } finally {
      temp.remove();
    }
  };
  if (app.pid === undefined) {
    await app.stop();
    throw new Error(`the application could not be started: ${app.stderr}`);
  }
  return app;
}

/** Connects to the application's page over the DevTools protocol, once the page can call commands. */
export async function connectPage(app) {
  const endpoint = `http://127.0.0.1:${app.port}`;
  const answers = () =>
    fetch(`${endpoint}/json/version`, { signal: AbortSignal.timeout(requestLimitMs) }).then((r) => r.ok, () => false);
  await waitFor('the DevTools endpoint', answers, app);
  app.browser = await within(
    'the DevTools connection',
    chromium.connectOverCDP(endpoint, { noDefaults: true, timeout: waitLimitMs }),
  );
  const page = await waitFor('the page', () => app.browser.contexts()[0]?.pages()[0], app);
  // Every action on the page (textContent, reload, ...) waits this long at most.
  page.setDefaultTimeout(waitLimitMs);
  await within(
    "the page's call function window.halvora.invoke",
    page.waitForFunction(() => typeof window.halvora?.invoke === 'function'),
  );
  return page;
}

/** Runs secret-tool in the session's Secret Service and gives what it wrote; finding nothing is no failure. */
export function secretTool(what, args) {
  return within(
    `secret-tool to ${what}`,
    new Promise((resolve, reject) => {
      execFile('secret-tool', args, { timeout: 20_000 }, (error, stdout, stderr) =>
        error && error.code !== 1
          ? reject(new Error(`secret-tool could not ${what}: ${stderr || error.message}`))
          : resolve(stdout),
      );
    }),
  );
}

/**
 * What a whole browser sign-in needs: the fake provider that startProvider() starts, a display of its
 * own, and the application (program) in a fresh home with a stand-in browser, its page connected; env is
 * added to the application's environment. Gives { provider, browser, home, screen, app, page, stop }.
 * stop({ accountId }) ends all of it, clears the account's marker (the Secret Service is shared with the
 * other tests, so a failed test leaves none behind), and removes the engines, mounts and folders left.
 */
export async function startSignInSession({ prefix, program, startProvider, env = {} }) {
  const session = {};
  session.stop = async ({ accountId } = {}) => {
    await session.app?.stop();
    await session.screen?.stop();
    await session.provider?.stop();
    if (accountId)
      await secretTool('clear the marker', ['clear', 'server', 'driftmount', 'user', accountId]).catch(() => {});
    if (session.temp) {
      cleanUp(session.temp.dir);
      session.temp.remove();
    }
  };
  try {
    session.provider = await startProvider();
    session.temp = makeTempDir(prefix);
    session.home = path.join(session.temp.dir, 'home');
    session.browser = browserStandIn(session.temp.dir);
    session.screen = await startDisplay();
    session.app = await startApp({
      display: session.screen.display,
      home: session.home,
      program,
      env: { ...session.browser.env, ...env },
    });
    session.page = await connectPage(session.app);
  } catch (error) {
    await session.stop();
    throw error;
  }
  return session;
}

/**
 * Evaluates a JavaScript expression in the page over a DevTools connection of its own, without
 * Playwright. Playwright holds every new window of the page until it has attached to it, and the
 * application never makes one (window.open is refused), so a page that calls window.open while
 * Playwright is connected waits for ever: close app.browser first. Needs Node's WebSocket (Node 22,
 * or Node 20 with --experimental-websocket).
 */
export async function evaluateWithoutPlaywright(app, expression) {
  const endpoint = `http://127.0.0.1:${app.port}`;
  const targets = await within(
    'the list of DevTools targets',
    fetch(`${endpoint}/json/list`, { signal: AbortSignal.timeout(requestLimitMs) }).then((r) => r.json()),
  );
  const target = targets.find((t) => t.type === 'page');
  if (!target) throw new Error(`no page among the DevTools targets: ${JSON.stringify(targets)}`);
  const socket = new WebSocket(target.webSocketDebuggerUrl);
  try {
    await within(
      'the DevTools connection of the page',
      new Promise((resolve, reject) => {
        socket.addEventListener('open', resolve);
        socket.addEventListener('error', () => reject(new Error('the DevTools connection failed')));
      }),
    );
    const reply = await within(
      `the page to evaluate ${expression}`,
      new Promise((resolve) => {
        socket.addEventListener('message', (message) => {
          const data = JSON.parse(message.data);
          if (data.id === 1) resolve(data);
        });
        socket.send(
          JSON.stringify({
            id: 1,
            method: 'Runtime.evaluate',
            params: { expression, awaitPromise: true, returnByValue: true },
          }),
        );
      }),
    );
    if (reply.error || reply.result.exceptionDetails) throw new Error(`${expression} failed: ${JSON.stringify(reply)}`);
    return reply.result.result.value;
  } finally {
    socket.close();
  }
}

/** Runs fn(arg) in the page and gives its result. */
export function evaluate(page, fn, arg) {
  const source = String(fn).replace(/\s+/g, ' ');
  return within(`the page to run ${source.length > 80 ? `${source.slice(0, 80)}...` : source}`, page.evaluate(fn, arg));
}

/** Calls a command from the page: { ok: true, value } or { ok: false, error }. */
export function invoke(page, name, args) {
  return within(
    `the reply to ${name}(${JSON.stringify(args)})`,
    page.evaluate(
      ([name, args]) =>
        window.halvora.invoke(name, args).then(
          (value) => ({ ok: true, value }),
          // The page shows a failure as its text.
          (error) => ({ ok: false, error: String(error) }),
        ),
      [name, args],
    ),
  );
}

async function x11(display, ...args) {
  const command = `x11.py ${args.join(' ')} on ${display}`;
  try {
    const { stdout } = await run('/usr/bin/python3', [x11Script, ...args.map(String)], {
      env: { ...process.env, DISPLAY: display },
      timeout: requestLimitMs,
      killSignal: 'SIGKILL',
    });
    return stdout;
  } catch (error) {
    const why = error.killed ? `no answer within ${requestLimitMs / 1000} s` : `status ${error.code}`;
    throw new Error(`${command} failed (${why})\n${error.stderr ?? ''}`);
  }
}

/**
 * The dashboards of the application: its children that run halvora-dashboard, by pid. The core
 * starts one when the window is asked for; it holds the window and the page.
 */
export function dashboardPids(app) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // The fields after the command name, which is in parentheses and may hold anything.
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) !== app.pid || fields[0] === 'Z') continue;
      if (path.basename(readlinkSync(`/proc/${entry}/exe`)).startsWith('halvora-dashboard')) pids.push(Number(entry));
    } catch {
      // The process ended while it was looked at.
    }
  }
  return pids;
}

/** The application's configuration folder. */
export function configDirOf(app) {
  return path.join(app.env.XDG_CONFIG_HOME, 'com.halvora.skyferry');
}

/**
 * Writes the application's settings file before it starts: home is startApp's home, values the
 * settings (the dashboard's linger time, say) as the file holds them.
 */
export function writeSettings(home, values) {
  const folder = path.join(home, '.config', 'com.halvora.skyferry');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(folder, 'settings.json'), JSON.stringify(values), { mode: 0o600 });
}

/**
 * The socket of the application's channel: in $XDG_RUNTIME_DIR/halvora, else in its configuration
 * folder, else (a path too long for a socket) in a folder of the user's in the temporary folder.
 */
function channelPath(app) {
  const configDir = configDirOf(app);
  const name = `halvora-${createHash('sha256').update(configDir).digest('hex').slice(0, 32)}`;
  const folders = [
    app.env.XDG_RUNTIME_DIR ? path.join(app.env.XDG_RUNTIME_DIR, 'halvora') : null,
    configDir,
    path.join(app.env.TMPDIR || '/tmp', `halvora-${process.getuid()}`),
  ];
  const candidates = folders.filter(Boolean).map((folder) => path.join(folder, name));
  return candidates.find((candidate) => candidate.length < 108 && existsSync(candidate)) ?? candidates.at(-1);
}

/** Sends one request on the application's channel, as a later launch does, and gives the reply line. */
function exchangeOnce(app, request) {
  return new Promise((resolve, reject) => {
    const socket = connect(channelPath(app));
    let text = '';
    socket.setEncoding('utf8');
    socket.on('connect', () => socket.write(`${request}\n`));
    socket.on('data', (chunk) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end >= 0) {
        socket.destroy();
        resolve(text.slice(0, end));
      }
    });
    socket.on('error', reject);
    socket.on('close', () => reject(new Error(`the channel closed without a reply to ${request}`)));
  });
}

/**
 * Sends one request on the application's channel and gives the reply line. While the application
 * is still starting (it listens once it has started), the request is sent again.
 */
export async function sendToCore(app, request) {
  let reply;
  await waitFor(
    `the reply to ${request} on the channel`,
    () =>
      exchangeOnce(app, request).then(
        (line) => {
          reply = line;
          return true;
        },
        (error) => {
          if (error.code === 'ENOENT' || error.code === 'ECONNREFUSED') return false;
          throw error;
        },
      ),
    app,
  );
  return reply;
}

/** Calls a command of the core over its channel: { ok, value }, as the page's call gets it. */
export async function callCore(app, name, args = {}) {
  return JSON.parse(await sendToCore(app, JSON.stringify({ call: name, arguments: args })));
}

/** Asks the running application for its window, as a later launch does. */
export async function showWindow(app) {
  assert.equal(await sendToCore(app, 'show'), 'ok');
}

/** Whether a process has ended (and been reaped). */
export function hasEnded(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

/** Closes the DevTools connection of a dashboard that is going or gone. */
export async function dropPage(app) {
  if (app.browser) await within('the DevTools connection to close', app.browser.close(), endLimitMs).catch(() => {});
  app.browser = null;
}

/** Waits until the application runs a dashboard and gives its pid. */
export function waitForDashboard(app, limitMs = waitLimitMs) {
  return waitFor('the dashboard to run', () => dashboardPids(app)[0], app, limitMs);
}

/** Waits until the application runs no dashboard. */
export function waitForNoDashboard(app, limitMs = waitLimitMs) {
  return waitFor('the dashboard to end', () => dashboardPids(app).length === 0, app, limitMs);
}

/** The X windows of the application's processes: the core's tray icon and the dashboard's window. */
export async function windowsOf(app) {
  const out = await x11(app.display, 'windows', app.pid, ...dashboardPids(app));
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

/** The main window, shown or not, once the application has made it. */
export async function mainWindow(app) {
  const windows = await windowsOf(app);
  return windows.find((w) => w.topLevel && !w.overrideRedirect && !w.inTray && w.name === 'Halvora');
}

export const click = (display, window, x, y, button) => x11(display, 'click', window.id, x, y, button);
export const doubleClick = (display, window, x, y) => x11(display, 'double-click', window.id, x, y);
/** Moves the pointer to x,y of a window with no button held. */
export const movePointer = (display, window, x, y) => x11(display, 'move', window.id, x, y);
/** Presses the left button at x1,y1 of a window, moves to x2,y2 and releases it there. */
export const drag = (display, window, x1, y1, x2, y2) => x11(display, 'drag', window.id, x1, y1, x2, y2);
/** Toggles maximized through the window manager, as its own shortcuts do. */
export const wmToggleMaximize = (display, window) => x11(display, 'wm-maximize', window.id);
export const closeWindow = (display, window) => x11(display, 'close', window.id);

/**
 * An X server of the test's own, optionally with a tray host, for what the shared display cannot
 * show: a desktop without a tray, or every window that a process maps.
 */
export async function startDisplay({ tray = false, windowManager = false } = {}) {
  // The server takes the first display number that is free in this network namespace and tells
  // it on descriptor 3. It listens only on that number's abstract socket, which belongs to the
  // namespace, and makes no socket file in /tmp/.X11-unix: every namespace shares that folder, so
  // a server of another namespace may hold the same number, and its file would be taken over.
  // Without resets, the display keeps its state when its last client leaves.
  const server = startProcess(
    'Xvfb',
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-nolisten', 'unix', '-noreset'],
    { extraPipes: 1 },
  );
  const screen = { display: null, processes: [server] };
  /** Ends the processes of the display, the server last. */
  screen.stop = async () => {
    for (const proc of [...screen.processes].reverse()) await endProcess(proc, { graceful: true });
  };
  try {
    const number = await within(
      'Xvfb to tell its display number',
      new Promise((resolve, reject) => {
        let text = '';
        server.child.stdio[3].setEncoding('utf8');
        server.child.stdio[3].on('data', (chunk) => {
          text += chunk;
          if (text.includes('\n')) resolve(text.trim());
        });
        server.ended.then((exit) => reject(new Error(`Xvfb ended (${JSON.stringify(exit)}): ${server.stderr}`)));
      }),
    );
    server.child.stdio[3].destroy();
    screen.display = `:${number}`;
    if (windowManager) await startWindowManager(screen);
    if (tray) await startTray(screen);
  } catch (error) {
    await screen.stop();
    throw error;
  }
  /** Starts a tray host and waits until it has taken the tray. */
  screen.startTray = () => startTray(screen);
  /** Records every window mapped from now on. */
  screen.watchMaps = () => watchMaps(screen);
  return screen;
}

/** Starts openbox, which frames, moves, resizes and maximizes windows as a desktop does. */
async function startWindowManager(screen) {
  const openbox = startProcess('openbox', 'openbox', ['--sm-disable'], {
    env: { ...process.env, DISPLAY: screen.display },
  });
  screen.processes.push(openbox);
  await waitFor(`the window manager on ${screen.display}`, async () => (await x11(screen.display, 'has-wm')).trim() === 'yes', openbox);
}

async function startTray(screen) {
  const trayer = startProcess(
    'trayer',
    'trayer',
    ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '200', '--height', '24'],
    { env: { ...process.env, DISPLAY: screen.display } },
  );
  screen.processes.push(trayer);
  await waitFor(`the tray host on ${screen.display}`, () => hasTray(screen.display), trayer);
}

/** Whether a tray host has taken the tray of the display. */
export async function hasTray(display) {
  return (await x11(display, 'has-tray')).trim() === 'yes';
}

async function watchMaps(screen) {
  const watcher = startProcess('the map watcher', '/usr/bin/python3', [x11Script, 'watch-maps'], {
    env: { ...process.env, DISPLAY: screen.display },
  });
  screen.processes.push(watcher);
  const log = { lines: [] };
  let buffer = '';
  let ready;
  const isReady = new Promise((resolve) => (ready = resolve));
  watcher.child.stdout.setEncoding('utf8');
  watcher.child.stdout.on('data', (text) => {
    buffer += text;
    const lines = buffer.split('\n');
    buffer = lines.pop();
    for (const line of lines) {
      if (line === 'ready') ready();
      else log.lines.push(JSON.parse(line));
    }
  });
  const ended = watcher.ended.then((exit) => {
    throw new Error(`the map watcher ended (${JSON.stringify(exit)}): ${watcher.stderr}`);
  });
  await within(`the map watcher on ${screen.display}`, Promise.race([isReady, ended]));
  return log;
}

/** The lines of an engine remote in the configuration text, by key; null when it has no such remote. */
export function remoteSection(text, name) {
  const lines = text.split('\n');
  const start = lines.indexOf(`[${name}]`);
  if (start < 0) return null;
  const section = {};
  for (const line of lines.slice(start + 1)) {
    if (line.startsWith('[')) break;
    const separator = line.indexOf(' = ');
    if (separator > 0) section[line.slice(0, separator)] = line.slice(separator + 3);
  }
  return section;
}
