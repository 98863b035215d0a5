// A desktop without a tray host: the application must not become an invisible process.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import {
  callCore,
  connectPage,
  dashboardPids,
  evaluate,
  sleep,
  startApp,
  startDisplay,
  stopEverything,
  trayIcon,
  visibleMainWindow,
  waitFor,
} from './harness.mjs';

const timeout = 180_000;
const noTrayMessage = /^No system tray is available: /m;
after(stopEverything);

test('started plainly without a tray, the window is shown and the missing tray is reported', { timeout }, async () => {
  const screen = await startDisplay();
  const app = await startApp({ display: screen.display });
  try {
    await connectPage(app);
    await waitFor('the main window', () => visibleMainWindow(app), app);
    assert.match(app.stderr, noTrayMessage);
  } finally {
    await app.stop();
    await screen.stop();
  }
});

test('started with --autostart and no tray host ever, the window is shown after a while', { timeout }, async () => {
  const screen = await startDisplay();
  const app = await startApp({ display: screen.display, args: ['--autostart'] });
  try {
    const page = await connectPage(app);
    await waitFor('the main window', () => visibleMainWindow(app), app);
    assert.match(app.stderr, /^No system tray is available: showing the window instead\.$/m);
    assert.equal(await evaluate(page, () => document.visibilityState), 'visible');
  } finally {
    await app.stop();
    await screen.stop();
  }
});

test('started with --autostart before the tray host, it waits for the tray and stays hidden', { timeout }, async () => {
  const screen = await startDisplay();
  const app = await startApp({ display: screen.display, args: ['--autostart'] });
  try {
    // Commands are served while the application waits for a tray.
    assert.deepEqual(await callCore(app, 'check_mount', { letter: 'Q' }), { ok: true, value: false });
    // The wait lasts some seconds; a machine so slow that it has already given up cannot show the
    // late tray host, and says so instead of failing on something else.
    assert.doesNotMatch(app.stderr, noTrayMessage, 'the application gave up on the tray before the test started one');
    await screen.startTray();
    await waitFor('the tray icon', () => trayIcon(app), app);
    // Past the end of the application's wait for a tray, a window that it had still meant to show
    // as a fallback would be on the screen.
    await sleep(12_000);
    assert.equal(await visibleMainWindow(app), undefined);
    assert.deepEqual(dashboardPids(app), []);
    assert.doesNotMatch(app.stderr, noTrayMessage);
  } finally {
    await app.stop();
    await screen.stop();
  }
});
