// Start at login with the real application: the page enables it, the entry names this executable
// (here a copy in a folder with a space), and the desktop's own launcher (gio) starts that copy with
// "--autostart", in the tray with its window hidden. A switch the user turned off stays off.
import assert from 'node:assert/strict';
import { appendFileSync, chmodSync, copyFileSync, mkdirSync, readFileSync } from 'node:fs';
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
} from './harness.mjs';
import { endGroup, launchEntry, processesOf } from './desktop.mjs';

const timeout = 180_000;
after(stopEverything);

describe('start at login', () => {
  let screen;
  let temp;
  let program;
  before(async () => {
    screen = await startDisplay({ tray: true });
    temp = makeTempDir('halvora-autostart-');
    program = path.join(temp.dir, 'Halvora Build', 'halvora');
    mkdirSync(path.dirname(program));
    copyFileSync(appPath, program);
    chmodSync(program, 0o755);
    // The dashboard that the copy starts is the one beside it.
    const dashboard = path.join(path.dirname(program), 'halvora-dashboard');
    copyFileSync(path.join(path.dirname(appPath), 'halvora-dashboard'), dashboard);
    chmodSync(dashboard, 0o755);
  });
  after(async () => {
    await screen?.stop();
    temp?.remove();
  });

  test('the page enables it, and the desktop starts this executable in the tray', { timeout }, async () => {
    // A home of the test's own: the entry has to outlive the first run.
    const home = path.join(temp.dir, 'home');
    const app = await startApp({ display: screen.display, program, home });
    const entry = path.join(home, '.config/autostart/com.halvora.skyferry.desktop');
    const launcherErrors = path.join(temp.dir, 'gio.err');
    let env;
    try {
      const page = await connectPage(app);
      env = app.env;
      // The dashboard enables start at login by itself once it has loaded.
      await waitFor('the page to enable start at login', async () => {
        const answer = await invoke(page, 'autostart|is_enabled');
        return answer.ok && answer.value === true;
      });
      assert.deepEqual(await invoke(page, 'autostart|enable'), { ok: true, value: null });
      const text = readFileSync(entry, 'utf8');
      assert.match(text, /^Exec="[^"\n]*\/Halvora Build\/halvora" --autostart$/m);
      assert.match(text, /^X-GNOME-Autostart-enabled=true$/m);
      await invoke(page, 'quit_app').catch(() => {});
      await within('the application to end after quit_app', app.exited);
    } finally {
      await app.stop();
    }

    const group = await launchEntry(entry, env, launcherErrors);
    try {
      const [started] = await waitFor('the copy started by the launcher', async () => {
        const found = processesOf(group, program);
        return found.length ? found : null;
      });
      assert.deepEqual(started.args.slice(1), ['--autostart']);
      const pseudoApp = { pid: started.pid, display: screen.display };
      assert.ok(await waitFor('its tray icon', () => trayIcon(pseudoApp)));
      assert.equal(await visibleMainWindow(pseudoApp), undefined);
    } finally {
      await endGroup(group, program);
    }
  });

  test("a switch turned off in the desktop's settings stays off", { timeout }, async () => {
    const app = await startApp({ display: screen.display, program });
    try {
      const page = await connectPage(app);
      // The page's own enabling at start-up comes first, so that it cannot land after the switch.
      await waitFor('the page to enable start at login', async () => {
        const answer = await invoke(page, 'autostart|is_enabled');
        return answer.ok && answer.value === true;
      });
      const entry = path.join(app.home, '.config/autostart/com.halvora.skyferry.desktop');
      appendFileSync(entry, 'Hidden=true\n');
      assert.deepEqual(await invoke(page, 'autostart|is_enabled'), { ok: true, value: false });
      assert.deepEqual(await invoke(page, 'autostart|enable'), { ok: true, value: null });
      assert.deepEqual(await invoke(page, 'autostart|is_enabled'), { ok: true, value: false });
      assert.deepEqual(await invoke(page, 'autostart|disable'), { ok: true, value: null });
      assert.deepEqual(await invoke(page, 'autostart|is_enabled'), { ok: true, value: false });
      assert.deepEqual(await invoke(page, 'autostart|enable'), { ok: true, value: null });
      assert.deepEqual(await invoke(page, 'autostart|is_enabled'), { ok: true, value: true });
    } finally {
      await app.stop();
    }
  });
});
