// Start-up of the real application: which window appears, the tray icon, and a start that fails.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  connectPage,
  evaluate,
  invoke,
  makeTempDir,
  startApp,
  startDisplay,
  stopEverything,
  trayIcon,
  visibleMainWindow,
  waitFor,
  windowsOf,
  within,
} from './harness.mjs';

const timeout = 180_000;
after(stopEverything);

describe('start-up on a desktop with a tray', () => {
  let screen;
  before(async () => {
    screen = await startDisplay({ tray: true });
  });
  after(() => screen?.stop());

  test('started plainly, the window is shown centred with the focus, and the tray icon is there', { timeout }, async () => {
    const app = await startApp({ display: screen.display });
    try {
      const page = await connectPage(app);
      const window = await waitFor('the main window', () => visibleMainWindow(app), app);
      assert.equal(window.name, 'Halvora');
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
        const page = await connectPage(app);
        assert.ok(await waitFor('the tray icon', () => trayIcon(app), app));
        // The window is shown before commands are served, so once a command has been answered
        // a window that is not on the screen by now stays hidden.
        assert.deepEqual(await invoke(page, 'check_mount', { letter: 'Q' }), { ok: true, value: false });
        const window = await visibleMainWindow(app);
        assert.equal(Boolean(window), shown, JSON.stringify(await windowsOf(app)));
        assert.equal(await evaluate(page, () => document.visibilityState), shown ? 'visible' : 'hidden');
        // The page of the hidden window has loaded all the same.
        assert.equal(await page.textContent('.title-name'), 'Halvora');
      } finally {
        await app.stop();
      }
    });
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
