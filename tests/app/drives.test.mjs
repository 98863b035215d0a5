// Drives outlive the application: a drive that one run mounted stays usable after that run has
// ended (by quit_app, by the tray's "Quit"), and the next run's unmount_drive takes it down.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  click,
  connectPage,
  invoke,
  makeTempDir,
  openMenu,
  startApp,
  startDisplay,
  trayIcon,
  waitFor,
  within,
} from './harness.mjs';
import { cleanUp, mountPoints, processesNaming } from './mounts.mjs';

const timeout = 180_000;

describe('drives outlive the application', () => {
  let screen;
  before(async () => {
    screen = await startDisplay({ tray: true });
  });
  after(() => screen.stop());

  const ends = [
    { how: 'quit_app', args: [], end: (app, page) => invoke(page, 'quit_app', {}).catch(() => {}) },
    {
      how: "the tray's Quit",
      args: ['--autostart'],
      end: async (app) => {
        const icon = await waitFor('the tray icon', () => trayIcon(app), app);
        await click(screen.display, icon, 10, 10, 3);
        const menu = await waitFor('the tray menu', () => openMenu(app), app);
        await click(screen.display, menu, menu.width / 2, Math.round((menu.height * 3) / 4), 1);
      },
    },
  ];
  for (const { how, args, end } of ends) {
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

        const first = await startApp({ display: screen.display, home, args });
        try {
          const page = await connectPage(first);
          assert.deepEqual(await invoke(page, 'mount_drive', { provider: 'acct-1', letter: 'g', customName: null }), {
            ok: true,
            value: 'acct-1 mounted successfully on g:',
          });
          assert.deepEqual(await invoke(page, 'check_mount', { letter: 'G' }), { ok: true, value: true });
          assert.equal(readFileSync(path.join(drive, 'hello.txt'), 'utf8'), 'hello');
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
