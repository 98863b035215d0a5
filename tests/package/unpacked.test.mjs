// The Debian package unpacked into a folder of its own (HALVORA_PACKAGE_ROOT; HALVORA_APP is its
// usr/bin/halvora): the application starts from there with the tree's dashboard from
// usr/lib/halvora, finds its resources in the tree's usr/share/halvora, names its window's class as
// the desktop entry expects, and its start at login points at the executable it runs as. Run by scripts/package-check.sh, not by CTest.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readlinkSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  appPath,
  connectPage,
  dashboardPids,
  invoke,
  mainWindow,
  startApp,
  startDisplay,
  stopEverything,
  waitFor,
  within,
} from '../app/harness.mjs';
import { watchNotifications } from '../app/desktop.mjs';

const timeout = 180_000;
const root = path.resolve(process.env.HALVORA_PACKAGE_ROOT);
after(stopEverything);

describe('the unpacked package', () => {
  let screen;
  let notifications;
  before(async () => {
    assert.equal(appPath, path.join(root, 'usr/bin/halvora'));
    screen = await startDisplay({ tray: true });
    notifications = await watchNotifications();
  });
  after(async () => {
    await notifications?.stop();
    await screen?.stop();
  });

  test('starts from the tree, answers, and takes its resources from the tree', { timeout }, async () => {
    const app = await startApp({ display: screen.display });
    try {
      const page = await connectPage(app);
      assert.deepEqual(await invoke(page, 'app|version'), { ok: true, value: '5.21.0' });
      assert.deepEqual(await invoke(page, 'app|identifier'), { ok: true, value: 'com.halvora.skyferry' });

      // The window is the dashboard's, from the tree's usr/lib/halvora.
      const window = await waitFor('the main window', () => mainWindow(app), app);
      assert.equal(window.wmClass?.[1], 'Halvora', 'the class that StartupWMClass names');
      assert.deepEqual(dashboardPids(app), [window.pid]);
      assert.equal(readlinkSync(`/proc/${window.pid}/exe`), path.join(root, 'usr/lib/halvora/halvora-dashboard'));

      // A notification's picture comes from the resource folder.
      assert.deepEqual(await invoke(page, 'notification|show', { title: 'Packaged', body: 'resources' }), {
        ok: true,
        value: null,
      });
      const picture = path.join(root, 'usr/share/halvora/icons/128x128.png');
      const [shown] = await waitFor('the notification on the session bus', async () => {
        const pictures = notifications.pictures();
        return pictures.length ? pictures : null;
      });
      assert.equal(shown, `file://${picture}`);
      assert.ok(existsSync(picture), `${picture} is in the package`);

      // Start at login starts the copy that enabled it, here the unpacked one.
      await waitFor('the page to enable start at login', async () => {
        const answer = await invoke(page, 'autostart|is_enabled');
        return answer.ok && answer.value === true;
      });
      const entry = readFileSync(path.join(app.home, '.config/autostart/com.halvora.skyferry.desktop'), 'utf8');
      assert.match(entry, new RegExp(`^Exec="${appPath.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}" --autostart$`, 'm'));

      await invoke(page, 'quit_app').catch(() => {});
      await within('the application to end after quit_app', app.exited);
      assert.equal(app.exit.code, 0, app.stderr);
    } finally {
      await app.stop();
    }
  });
});
