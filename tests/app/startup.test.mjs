// Start-up of the real application: which window appears, the tray icon, and a start that fails.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  appPath,
  callCore,
  click,
  connectPage,
  dashboardPids,
  dropPage,
  evaluate,
  hasEnded,
  invoke,
  makeTempDir,
  showWindow,
  startApp,
  startDisplay,
  stopEverything,
  trayIcon,
  visibleMainWindow,
  waitFor,
  waitForDashboard,
  waitForNoDashboard,
  windowsOf,
  within,
  writeSettings,
} from './harness.mjs';

const timeout = 180_000;
after(stopEverything);

/** Runs the dashboard as a user would start it by hand, with env, and gives its exit and error output. */
function runDashboardByHand(env) {
  const dashboard = path.join(path.dirname(appPath), 'halvora-dashboard');
  return within(
    'the dashboard started by hand to end',
    new Promise((resolve) => {
      const child = execFile(dashboard, [], { env, timeout: 20_000 }, () => {});
      let stderr = '';
      child.stderr.on('data', (text) => (stderr += text));
      child.on('close', (code, signal) => resolve({ exit: { code, signal }, stderr }));
    }),
  );
}

/** The environment a process was started with, by name. */
function environmentOf(pid) {
  return Object.fromEntries(
    readFileSync(`/proc/${pid}/environ`, 'utf8')
      .split('\0')
      .filter(Boolean)
      .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]),
  );
}

describe('start-up on a desktop with a tray', () => {
  let screen;
  before(async () => {
    screen = await startDisplay({ tray: true });
  });
  after(() => screen?.stop());

  test('started plainly, the window is shown centred with the focus, and the tray icon is there', { timeout }, async () => {
    const startupId = `halvora-startup-test_TIME${Date.now()}`;
    const app = await startApp({ display: screen.display, env: { DESKTOP_STARTUP_ID: startupId } });
    try {
      const page = await connectPage(app);
      const window = await waitFor('the main window', () => visibleMainWindow(app), app);
      assert.equal(window.name, 'Halvora');
      // The window is the dashboard's, and the launch's start-up notification was passed on to it.
      assert.deepEqual(dashboardPids(app), [window.pid]);
      assert.equal(environmentOf(window.pid).DESKTOP_STARTUP_ID, startupId);
      assert.deepEqual([window.width, window.height], [700, 500]);
      assert.deepEqual(
        [window.x + window.width / 2, window.y + window.height / 2],
        [window.screenWidth / 2, window.screenHeight / 2],
      );
      assert.ok(await waitFor('the tray icon', () => trayIcon(app), app));
      assert.deepEqual(await evaluate(page, () => [document.visibilityState, document.hasFocus()]), ['visible', true]);
    } finally {
      await app.stop();
    }
  });

  // Only the exact argument starts in the tray; look-alikes are ignored like any other argument.
  const cases = [
    { args: ['--autostart'], shown: false },
    { args: ['--minimized', '--autostart'], shown: false },
    { args: ['--Autostart'], shown: true },
    { args: ['--autostart=true'], shown: true },
    { args: ['autostart'], shown: true },
    { args: ['--autostart '], shown: true },
  ];
  for (const { args, shown } of cases) {
    test(`started with ${JSON.stringify(args)} the window is ${shown ? 'shown' : 'hidden'}`, { timeout }, async () => {
      const app = await startApp({ display: screen.display, args });
      try {
        assert.ok(await waitFor('the tray icon', () => trayIcon(app), app));
        // The window is asked for before commands are served, so once a command has been answered
        // a dashboard that does not run by now is not started.
        assert.deepEqual(await callCore(app, 'check_mount', { letter: 'Q' }), { ok: true, value: false });
        if (!shown) {
          // In the tray, the core runs alone: no dashboard, no window, no page.
          assert.deepEqual(dashboardPids(app), []);
          assert.equal(await visibleMainWindow(app), undefined, JSON.stringify(await windowsOf(app)));
          return;
        }
        const page = await connectPage(app);
        assert.ok(await waitFor('the main window', () => visibleMainWindow(app), app));
        assert.equal(await evaluate(page, () => document.visibilityState), 'visible');
        assert.equal(await page.textContent('.title-name'), 'Halvora');
      } finally {
        await app.stop();
      }
    });
  }

  test('the dashboard starts on request, ends after its linger when hidden, and a killed one is started again', { timeout }, async () => {
    const temp = makeTempDir('halvora-dashboard-life-');
    const home = path.join(temp.dir, 'home');
    writeSettings(home, { dashboardLinger: 1500, dashboardAnswerWait: 1000 });
    // Not a group leader: the core's end alone must take the dashboard down.
    const app = await startApp({
      display: screen.display,
      args: ['--autostart'],
      home,
      group: false,
      env: { DESKTOP_STARTUP_ID: 'halvora-startup-test_TIME0' },
    });
    let last;
    try {
      const icon = await waitFor('the tray icon', () => trayIcon(app), app);
      assert.deepEqual(dashboardPids(app), []);
      // Without a web profile there is nothing to hand over: the lists are the core's from the start.
      assert.ok(existsSync(path.join(home, '.config/com.halvora.skyferry/accounts/.handed-over')));

      // A click on the tray icon starts the dashboard, with its window and page.
      await click(screen.display, icon, 10, 10, 1);
      const first = await waitForDashboard(app);
      let page = await connectPage(app);
      assert.ok(await waitFor('the main window', () => visibleMainWindow(app), app));
      assert.equal((await visibleMainWindow(app)).pid, first);
      // A start in the tray showed nothing: its start-up notification is not the click's.
      assert.equal(environmentOf(first).DESKTOP_STARTUP_ID, undefined);
      assert.deepEqual(await invoke(page, 'check_mount', { letter: 'Q' }), { ok: true, value: false });

      // Hidden, it stays for its linger time, then ends; the core goes on.
      assert.deepEqual(await invoke(page, 'window|hide'), { ok: true, value: null });
      await dropPage(app);
      await waitForNoDashboard(app);
      assert.ok(hasEnded(first));
      assert.deepEqual(await callCore(app, 'check_mount', { letter: 'Q' }), { ok: true, value: false });

      // A later launch starts a new one, with the later launch's start-up notification; killed, it
      // costs only the window, and a click starts another.
      const launch = await startApp({
        display: screen.display,
        home,
        env: { DESKTOP_STARTUP_ID: 'halvora-startup-test_TIME2' },
      });
      try {
        assert.deepEqual(await within('the later launch to hand over', launch.exited), { code: 0, signal: null });
      } finally {
        await launch.stop();
      }
      const second = await waitForDashboard(app);
      assert.notEqual(second, first);
      assert.equal(environmentOf(second).DESKTOP_STARTUP_ID, 'halvora-startup-test_TIME2');
      page = await connectPage(app);
      await dropPage(app);
      process.kill(second, 'SIGKILL');
      await waitForNoDashboard(app);
      assert.deepEqual(await callCore(app, 'check_mount', { letter: 'Q' }), { ok: true, value: false });
      await click(screen.display, await waitFor('the tray icon', () => trayIcon(app), app), 10, 10, 1);
      last = await waitForDashboard(app);
      assert.ok(![first, second].includes(last));
      page = await connectPage(app);
      assert.ok(await waitFor('the main window', () => visibleMainWindow(app), app));
      assert.deepEqual(await invoke(page, 'check_mount', { letter: 'Q' }), { ok: true, value: false });
      await dropPage(app);

      // A dashboard that does not show its window in time is ended, and then a new one shows it.
      const stuck = last;
      process.kill(stuck, 'SIGSTOP');
      await showWindow(app);
      last = await waitFor('a dashboard in place of the stuck one', () => dashboardPids(app).find((pid) => pid !== stuck), app);
      assert.ok(hasEnded(stuck));
      assert.ok(await waitFor('the main window', () => visibleMainWindow(app), app));

      // Started by hand while the core runs, the dashboard asks the core for the window and ends.
      const byHand = await runDashboardByHand(app.env);
      assert.deepEqual(byHand.exit, { code: 0, signal: null });
      assert.deepEqual(dashboardPids(app), [last]);

      // The core killed, the dashboard ends with it.
      process.kill(app.pid, 'SIGKILL');
      await within('the core to end', app.exited);
      await waitFor('the dashboard to end with the core', () => hasEnded(last));
    } finally {
      if (last && !hasEnded(last)) process.kill(last, 'SIGKILL');
      await app.stop();
      temp.remove();
    }
  });

  test("a web profile of an earlier run is handed over by a hidden dashboard first, and the window waits for it", { timeout }, async () => {
    const temp = makeTempDir('halvora-hand-over-');
    const home = path.join(temp.dir, 'home');
    // The page's storage of an earlier version, and no mark that it was handed over.
    mkdirSync(path.join(home, '.local/share/Halvora/QtWebEngine/main'), { recursive: true });
    writeSettings(home, { handOverWait: 4000 });
    const app = await startApp({ display: screen.display, args: ['--autostart'], home });
    try {
      const handing = await waitForDashboard(app);
      assert.match(readFileSync(`/proc/${handing}/cmdline`, 'utf8'), /\0--hand-over(\0|$)/);
      assert.equal(await visibleMainWindow(app), undefined);
      // Two web engines never share the profile: the window comes once the hand-over has ended,
      // within its time, in a dashboard of its own.
      await showWindow(app);
      const shown = await waitFor(
        'a dashboard for the window',
        () => dashboardPids(app).find((pid) => pid !== handing),
        app,
      );
      assert.ok(hasEnded(handing));
      assert.doesNotMatch(readFileSync(`/proc/${shown}/cmdline`, 'utf8'), /--hand-over/);
      const page = await connectPage(app);
      assert.ok(await waitFor('the main window', () => visibleMainWindow(app), app));
      assert.deepEqual(await invoke(page, 'app|hand-over'), { ok: true, value: false });
    } finally {
      await app.stop();
      temp.remove();
    }
  });

  test('the lists a page of an earlier version kept are moved over once, unusable ones kept as they were, and again after a hand-over was killed', { timeout }, async () => {
    const temp = makeTempDir('halvora-lists-over-');
    const home = path.join(temp.dir, 'home');
    const accounts = path.join(home, '.config/com.halvora.skyferry/accounts');
    const work = [{ id: 'gdrive-1', letter: 'G', customName: 'Work', kept: { any: 'key' } }];
    // What the page of the earlier version kept: a list, a list whose id the core refuses, a value
    // that is no list, and a copy of a list that it could not read once.
    const stored = {
      gdrive_accounts: JSON.stringify(work),
      onedrive_accounts: JSON.stringify([{ id: 'onedrive-1;x', letter: 'O' }]),
      dropbox_accounts: 'not a list',
      gdrive_accounts_unreadable: 'an old value',
    };
    const listFiles = () => Object.fromEntries(readdirSync(accounts).map((name) => [name, readFileSync(path.join(accounts, name), 'utf8')]));
    try {
      // The web profile is made by this build's own dashboard, as the earlier version's page left it.
      const earlier = await startApp({ display: screen.display, home });
      try {
        const page = await connectPage(earlier);
        await evaluate(page, (values) => Object.entries(values).forEach(([key, value]) => localStorage.setItem(key, value)), stored);
        await invoke(page, 'quit_app', {}).catch(() => {});
        assert.deepEqual(await within('the end of the earlier version', earlier.exited), { code: 0, signal: null });
      } finally {
        await earlier.stop();
      }
      rmSync(accounts, { recursive: true, force: true });
      writeSettings(home, { handOverWait: 20000 });

      // A hand-over killed as it starts leaves no mark, and nothing that a later one repeats.
      const killed = await startApp({ display: screen.display, args: ['--autostart'], home });
      try {
        process.kill(await waitForDashboard(killed), 'SIGKILL');
        await waitForNoDashboard(killed);
        assert.equal(existsSync(path.join(accounts, '.handed-over')), false);
      } finally {
        await killed.stop();
      }

      const first = await startApp({ display: screen.display, args: ['--autostart'], home });
      try {
        await waitFor('the lists to be handed over', () => existsSync(path.join(accounts, '.handed-over')), first);
        await waitForNoDashboard(first);
        const files = listFiles();
        assert.deepEqual(JSON.parse(files['gdrive.json']), work);
        assert.equal(files['onedrive.json'], stored.onedrive_accounts);
        assert.equal(files['dropbox.json'], stored.dropbox_accounts);
        assert.equal(files['gdrive.unreadable.json'], stored.gdrive_accounts_unreadable);
        assert.deepEqual(await callCore(first, 'get_accounts', { kind: 'onedrive' }), { ok: true, value: { state: 'unreadable' } });
      } finally {
        await first.stop();
      }

      // Once handed over, the profile is never read again: no dashboard starts in the tray.
      const before = listFiles();
      const later = await startApp({ display: screen.display, args: ['--autostart'], home });
      try {
        assert.equal((await callCore(later, 'get_accounts', { kind: 'gdrive' })).value.state, 'readable');
        assert.deepEqual(dashboardPids(later), []);
      } finally {
        await later.stop();
      }
      assert.deepEqual(listFiles(), before);
    } finally {
      temp.remove();
    }
  });
});

test('the dashboard started by hand without a core says so and ends with status 1', { timeout }, async () => {
  const temp = makeTempDir('halvora-no-core-');
  try {
    const home = path.join(temp.dir, 'home');
    const folders = { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local/share') };
    const env = { ...process.env, ...folders };
    delete env.DISPLAY;
    const { exit, stderr } = await runDashboardByHand(env);
    assert.deepEqual(exit, { code: 1, signal: null });
    assert.equal(stderr, 'Halvora is not running. Start it from the applications menu.\n');
  } finally {
    temp.remove();
  }
});

test('a driver that cannot be built ends the start with the reason and no window', { timeout }, async () => {
  // A display of its own, without a tray host, so that any window the application maps is seen.
  const screen = await startDisplay();
  const temp = makeTempDir('halvora-config-');
  try {
    const maps = await screen.watchMaps();
    // The configuration folder cannot be made below a regular file.
    const notAFolder = path.join(temp.dir, 'config');
    writeFileSync(notAFolder, 'not a folder');
    const app = await startApp({ display: screen.display, env: { XDG_CONFIG_HOME: notAFolder } });
    try {
      const exit = await within('the end of the failed start', app.exited);
      assert.notEqual(exit.code, 0);
      assert.equal(exit.signal, null);
      assert.match(app.stderr, /^Failed to initialize rclone manager: \S.*$/m);
      assert.deepEqual(maps.lines, []);
    } finally {
      await app.stop();
    }
  } finally {
    temp.remove();
    await screen.stop();
  }
});
