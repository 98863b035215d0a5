// The package installed on the system (HALVORA_APP is /usr/bin/halvora): the application starts and
// answers, takes its resources from /usr/share/halvora, and the start-at-login entry it writes
// starts the installed executable when the desktop launches it. The user's data stays in
// HALVORA_PACKAGE_HOME, where scripts/package-check.sh looks for it once the package is purged.
// Run by that script in CI only, never by CTest.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  appPath,
  connectPage,
  invoke,
  makeTempDir,
  startApp,
  startDisplay,
  stopEverything,
  trayIcon,
  visibleMainWindow,
  waitFor,
  within,
} from '../app/harness.mjs';
import { endGroup, launchEntry, processesOf, watchNotifications } from '../app/desktop.mjs';

const timeout = 180_000;
const home = path.resolve(process.env.HALVORA_PACKAGE_HOME);
after(stopEverything);

describe('the installed package', () => {
  let screen;
  let notifications;
  let temp;
  before(async () => {
    assert.equal(appPath, '/usr/bin/halvora');
    screen = await startDisplay({ tray: true });
    notifications = await watchNotifications();
    temp = makeTempDir('halvora-installed-');
  });
  after(async () => {
    await notifications?.stop();
    await screen?.stop();
    temp?.remove();
  });

  test('starts, answers, and its start at login launches the installed executable', { timeout }, async () => {
    const app = await startApp({ display: screen.display, home });
    const entry = path.join(home, '.config/autostart/com.halvora.skyferry.desktop');
    let env;
    try {
      const page = await connectPage(app);
      env = app.env;
      assert.deepEqual(await invoke(page, 'app|version'), { ok: true, value: '5.21.0' });
      assert.deepEqual(await invoke(page, 'notification|show', { title: 'Installed', body: 'resources' }), {
        ok: true,
        value: null,
      });
      const [shown] = await waitFor('the notification on the session bus', async () => {
        const pictures = notifications.pictures();
        return pictures.length ? pictures : null;
      });
      assert.equal(shown, 'file:///usr/share/halvora/icons/128x128.png');

      await waitFor('the page to enable start at login', async () => {
        const answer = await invoke(page, 'autostart|is_enabled');
        return answer.ok && answer.value === true;
      });
      assert.match(readFileSync(entry, 'utf8'), /^Exec="\/usr\/bin\/halvora" --autostart$/m);
      await invoke(page, 'quit_app').catch(() => {});
      await within('the application to end after quit_app', app.exited);
    } finally {
      await app.stop();
    }

    const group = await launchEntry(entry, env, path.join(temp.dir, 'gio.err'));
    try {
      const [started] = await waitFor('the copy started by the launcher', async () => {
        const found = processesOf(group, appPath);
        return found.length ? found : null;
      });
      assert.deepEqual(started.args.slice(1), ['--autostart']);
      const launched = { pid: started.pid, display: screen.display };
      assert.ok(await waitFor('its tray icon', () => trayIcon(launched)));
      assert.equal(await visibleMainWindow(launched), undefined);
    } finally {
      await endGroup(group, appPath);
    }
  });
});
