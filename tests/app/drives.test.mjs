// Drives outlive the application: a drive that one run mounted stays usable after that run has
// ended (by quit_app, by the tray's "Quit"), and the next run's unmount_drive takes it down.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  callCore,
  click,
  configDirOf,
  connectPage,
  dashboardPids,
  dropPage,
  evaluate,
  invoke,
  makeTempDir,
  openMenu,
  startApp,
  startDisplay,
  trayIcon,
  visibleMainWindow,
  waitFor,
  waitForDashboard,
  waitForNoDashboard,
  within,
  writeSettings,
} from './harness.mjs';
import { cleanUp, mountPoints, processesNaming } from './mounts.mjs';

const timeout = 180_000;

describe('drives outlive the application', () => {
  let screen;
  before(async () => {
    screen = await startDisplay({ tray: true });
  });
  after(() => screen.stop());

  /** Opens the dashboard of a start in the tray with a click on the tray icon, and connects to its page. */
  async function openFromTray(app) {
    const icon = await waitFor('the tray icon', () => trayIcon(app), app);
    await click(screen.display, icon, 10, 10, 1);
    const pid = await waitForDashboard(app);
    const page = await connectPage(app);
    await waitFor('the main window', () => visibleMainWindow(app), app);
    return { pid, page };
  }

  const ends = [
    {
      how: 'quit_app',
      args: [],
      open: (app) => connectPage(app),
      // While the window is shown the core sends the page what moves through the drive; limits set now
      // are kept for the next run, beside the settings already in the file.
      mounted: async (app, drive, page) => {
        await evaluate(page, () => {
          window.__transfers = [];
          window.addEventListener('halvora-event', (event) => {
            if (event.detail?.event === 'transfer-status') window.__transfers.push(event.detail.payload);
          });
        });
        assert.equal((await invoke(page, 'event|listen', { event: 'transfer-status' })).ok, true);
        const figures = await waitFor(
          "the drive's transfer figures",
          () => evaluate(page, () => window.__transfers.find((t) => t.provider === 'acct-1')),
          app,
        );
        assert.equal(figures.status.available, true);
        assert.deepEqual(await invoke(page, 'set_transfer_limits', { upload: 2.5, download: null }), {
          ok: true,
          value: { upload: 2.5, download: null },
        });
        return page;
      },
      kept: async (app, page) => {
        assert.deepEqual(await invoke(page, 'get_transfer_limits', {}), {
          ok: true,
          value: { upload: 2.5, download: null },
        });
        const settings = JSON.parse(readFileSync(path.join(configDirOf(app), 'settings.json'), 'utf8'));
        assert.equal(settings.transferPollInterval, 200);
        // The engine of the run before is reached again through its kept remote control.
        const status = await invoke(page, 'transfer_status', { provider: 'acct-1' });
        assert.equal(status.value.available, true);
        assert.equal(status.value.old, false);
      },
      end: (app, page) => invoke(page, 'quit_app', {}).catch(() => {}),
    },
    {
      how: "the tray's Quit",
      args: ['--autostart'],
      open: async (app) => {
        // In the tray, no dashboard runs until the tray icon is clicked.
        await waitFor('the tray icon', () => trayIcon(app), app);
        assert.deepEqual(dashboardPids(app), []);
        return (await openFromTray(app)).page;
      },
      // A dashboard killed costs only the window: the drive stays, and the next click starts another.
      mounted: async (app, drive) => {
        const [killed] = dashboardPids(app);
        await dropPage(app);
        process.kill(killed, 'SIGKILL');
        await waitForNoDashboard(app);
        assert.equal(readFileSync(path.join(drive, 'hello.txt'), 'utf8'), 'hello');
        assert.deepEqual(await callCore(app, 'check_mount', { letter: 'G' }), { ok: true, value: true });
        const { pid, page } = await openFromTray(app);
        assert.notEqual(pid, killed);
        assert.deepEqual(await invoke(page, 'check_mount', { letter: 'G' }), { ok: true, value: true });
        return page;
      },
      end: async (app) => {
        const icon = await waitFor('the tray icon', () => trayIcon(app), app);
        await click(screen.display, icon, 10, 10, 3);
        const menu = await waitFor('the tray menu', () => openMenu(app), app);
        await click(screen.display, menu, menu.width / 2, Math.round((menu.height * 3) / 4), 1);
      },
    },
  ];
  for (const { how, args, open, mounted = async (app, drive, page) => page, kept = async () => {}, end } of ends) {
    test(`after ${how} the drive stays usable and the next run unmounts it`, { timeout }, async () => {
      const temp = makeTempDir('halvora-drives-');
      const home = path.join(temp.dir, 'home');
      const back = path.join(temp.dir, 'back');
      const config = path.join(home, '.config/com.halvora.skyferry/rclone.conf');
      const drive = path.join(home, 'Halvora/G');
      try {
        mkdirSync(back, { recursive: true });
        mkdirSync(path.dirname(config), { recursive: true });
        writeFileSync(config, `[acct-1]\ntype = alias\nremote = ${back}\n`);
        writeFileSync(path.join(back, 'hello.txt'), 'hello');
        writeSettings(home, { transferPollInterval: 200 });

        const first = await startApp({ display: screen.display, home, args });
        try {
          let page = await open(first);
          assert.deepEqual(await invoke(page, 'mount_drive', { provider: 'acct-1', letter: 'g', customName: null }), {
            ok: true,
            value: 'acct-1 mounted successfully on g:',
          });
          assert.deepEqual(await invoke(page, 'check_mount', { letter: 'G' }), { ok: true, value: true });
          assert.equal(readFileSync(path.join(drive, 'hello.txt'), 'utf8'), 'hello');
          page = await mounted(first, drive, page);
          await end(first, page);
          assert.deepEqual(await within(`the end of the process after ${how}`, first.exited), { code: 0, signal: null });
        } finally {
          await first.stop();
        }

        // The application is gone; its drive is not.
        assert.ok(mountPoints().includes(drive));
        assert.equal(readFileSync(path.join(drive, 'hello.txt'), 'utf8'), 'hello');
        writeFileSync(path.join(drive, 'after.txt'), 'written after the end');

        const second = await startApp({ display: screen.display, home });
        try {
          const page = await connectPage(second);
          assert.deepEqual(await invoke(page, 'check_mount', { letter: 'g' }), { ok: true, value: true });
          await kept(second, page);
          assert.deepEqual(await invoke(page, 'unmount_drive', { provider: 'acct-1' }), {
            ok: true,
            value: 'acct-1 unmounted successfully',
          });
          assert.deepEqual(await invoke(page, 'check_mount', { letter: 'G' }), { ok: true, value: false });
        } finally {
          await second.stop();
        }
        assert.ok(!mountPoints().includes(drive));
        assert.deepEqual(processesNaming(config), []);
        // What was written through the drive reached the remote before the drive went.
        assert.equal(readFileSync(path.join(back, 'after.txt'), 'utf8'), 'written after the end');
      } finally {
        cleanUp(temp.dir);
        temp.remove();
      }
    });
  }
});
