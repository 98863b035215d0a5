// The command line reaches the application alone: options that Qt or its web engine would take as
// their own have no effect, and only the exact "--autostart" starts in the tray.
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { after, before, describe, test } from 'node:test';
import {
  callCore,
  connectPage,
  dashboardPids,
  evaluate,
  freePort,
  invoke,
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

/** Whether something accepts connections on 127.0.0.1:port. */
function listens(port) {
  return within(
    `a connection to 127.0.0.1:${port} to be taken or refused`,
    new Promise((resolve) => {
      const socket = connect(port, '127.0.0.1');
      socket.once('connect', () => {
        socket.destroy();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    }),
  );
}

describe('arguments meant for Qt or Chromium', () => {
  let screen;
  before(async () => {
    screen = await startDisplay({ tray: true });
  });
  after(() => screen?.stop());

  // args gets the port that a debugging switch would open; shown: whether the window is on the screen.
  // The web engine ignores the command line whenever QTWEBENGINE_CHROMIUM_FLAGS is set, so the cases
  // of Chromium switches run without it (chromium: true).
  const cases = [
    { name: 'a window title', args: () => ['-qwindowtitle', 'Evil'], shown: true },
    { name: 'another platform', args: () => ['-platform', 'offscreen'], shown: true },
    { name: 'another display', args: () => ['-display', ':9999'], shown: true },
    { name: 'a style', args: () => ['-style', 'fusion'], shown: true },
    { name: 'right to left', args: () => ['-reverse'], shown: true },
    { name: 'a plugin folder', args: () => ['-platformpluginpath', '/nonexistent'], shown: true },
    {
      name: 'a debugging port after --webEngineArgs',
      args: (port) => ['--webEngineArgs', `--remote-debugging-port=${port}`, '--remote-debugging-address=127.0.0.1'],
      shown: true,
      chromium: true,
    },
    {
      name: 'script engine and display switches after --webEngineArgs',
      args: () => ['--webEngineArgs', '--js-flags=--expose-gc', '--force-device-scale-factor=3'],
      shown: true,
      chromium: true,
    },
    {
      name: 'a Chromium switch alone',
      args: () => ['--js-flags=--expose-gc', '--force-device-scale-factor=3'],
      shown: true,
      chromium: true,
    },
    // Qt would take "--autostart" for the style's name and leave it out of the list.
    { name: 'an option whose value is --autostart', args: () => ['-style', '--autostart'], shown: false },
    { name: '--autostart after a Qt option', args: () => ['-qwindowtitle', 'Evil', '--autostart'], shown: false },
  ];
  for (const { name, args, shown, chromium = false } of cases) {
    test(`${name}: no effect, the window is ${shown ? 'shown' : 'in the tray'}`, { timeout }, async () => {
      const evilPort = await freePort();
      const env = chromium ? { QTWEBENGINE_CHROMIUM_FLAGS: undefined } : {};
      const app = await startApp({ display: screen.display, args: args(evilPort), env });
      try {
        assert.ok(await waitFor('the tray icon', () => trayIcon(app), app));
        // The window is asked for before commands are served: once one is answered, a dashboard
        // runs for it or never.
        assert.deepEqual(await callCore(app, 'check_mount', { letter: 'Q' }), { ok: true, value: false });
        if (!shown) {
          assert.deepEqual(dashboardPids(app), []);
          assert.equal(await visibleMainWindow(app), undefined, JSON.stringify(await windowsOf(app)));
          return;
        }
        const page = await connectPage(app);
        const window = await waitFor('the main window', () => visibleMainWindow(app), app);
        assert.equal(window.name, 'Halvora');
        // What the Chromium switches would have changed in the page.
        assert.deepEqual(await evaluate(page, () => [typeof window.gc, window.devicePixelRatio]), ['undefined', 1]);
        // Only a case that names the port can open it. The port was free when it was picked, and the
        // test's own debugging port is picked after it: should the two be the same, there is nothing
        // to tell apart.
        if (args(evilPort).some((arg) => arg.includes(String(evilPort))) && evilPort !== app.port)
          assert.equal(await listens(evilPort), false, `a debugging port was opened on ${evilPort}`);
      } finally {
        await app.stop();
      }
    });
  }
});
