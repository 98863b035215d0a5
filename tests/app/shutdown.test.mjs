// The ways out of the real application and the tray that leads to them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  click,
  closeWindow,
  connectPage,
  evaluate,
  invoke,
  makeTempDir,
  openMenu,
  startApp,
  startDisplay,
  stopEverything,
  trayIcon,
  visibleMainWindow,
  waitFor,
  within,
} from './harness.mjs';

const timeout = 180_000;
after(stopEverything);

/** Opens the tray menu with a right click and chooses "Quit", the second of its two items. */
async function chooseQuit(app) {
  const icon = await waitFor('the tray icon', () => trayIcon(app), app);
  await click(app.display, icon, 10, 10, 3);
  const menu = await waitFor('the tray menu', () => openMenu(app), app);
  await click(app.display, menu, menu.width / 2, Math.round((menu.height * 3) / 4), 1);
}

describe('ending the application', () => {
  let screen;
  before(async () => {
    screen = await startDisplay({ tray: true });
  });
  after(() => screen?.stop());

  // The page stores the account lists through the core, which writes them at once. What the page
  // stored just before the end must be there at the next start.
  const orderlyEnds = [
    { how: 'quit_app', end: (app, page) => invoke(page, 'quit_app', {}).catch(() => {}) },
    { how: 'closing the window', end: async (app) => closeWindow(screen.display, await visibleMainWindow(app)) },
    { how: 'the tray\'s "Quit"', end: (app) => chooseQuit(app) },
    { how: 'SIGTERM (the end of the session)', end: (app) => process.kill(app.pid, 'SIGTERM') },
  ];
  for (const { how, end } of orderlyEnds) {
    test(`${how} ends the process with status 0 and keeps what the page stored`, { timeout }, async () => {
      const records = [{ id: 'gdrive-1', letter: 'G', customName: 'Work' }];
      const temp = makeTempDir('halvora-home-');
      try {
        const first = await startApp({ display: screen.display, home: temp.dir });
        try {
          const page = await connectPage(first);
          await waitFor('the main window', () => visibleMainWindow(first), first);
          assert.deepEqual(await invoke(page, 'save_accounts', { kind: 'gdrive', records }), { ok: true, value: null });
          await end(first, page);
          assert.deepEqual(await within(`the end of the process after ${how}`, first.exited), { code: 0, signal: null });
        } finally {
          await first.stop();
        }
        const second = await startApp({ display: screen.display, home: temp.dir });
        try {
          const page = await connectPage(second);
          assert.deepEqual(await invoke(page, 'get_accounts', { kind: 'gdrive' }), {
            ok: true,
            value: { state: 'readable', records },
          });
        } finally {
          await second.stop();
        }
      } finally {
        temp.remove();
      }
    });
  }

  test('the tray: right click opens the menu only, its items show the window and quit', { timeout }, async () => {
    const app = await startApp({ display: screen.display, args: ['--autostart'] });
    try {
      const icon = await waitFor('the tray icon', () => trayIcon(app), app);

      await click(screen.display, icon, 10, 10, 3);
      let menu = await waitFor('the tray menu', () => openMenu(app), app);
      assert.equal(await visibleMainWindow(app), undefined);

      // Two items of equal height: "Open Dashboard", then "Quit".
      await click(screen.display, menu, menu.width / 2, Math.round(menu.height / 4), 1);
      await waitFor('the main window', () => visibleMainWindow(app), app);

      await click(screen.display, icon, 10, 10, 3);
      menu = await waitFor('the tray menu', () => openMenu(app), app);
      await click(screen.display, menu, menu.width / 2, Math.round((menu.height * 3) / 4), 1);
      assert.deepEqual(await within('the end of the process after "Quit"', app.exited), { code: 0, signal: null });
    } finally {
      await app.stop();
    }
  });

  test('a left click on the tray icon shows the hidden window', { timeout }, async () => {
    const app = await startApp({ display: screen.display, args: ['--autostart'] });
    try {
      const icon = await waitFor('the tray icon', () => trayIcon(app), app);
      await click(screen.display, icon, 10, 10, 1);
      const page = await connectPage(app);
      const window = await waitFor('the main window', () => visibleMainWindow(app), app);
      assert.equal(await evaluate(page, () => document.visibilityState), 'visible');
      assert.equal(await openMenu(app), undefined);
      // A start in the tray reads the icon's large sizes only now, for the task bar and the switcher.
      assert.deepEqual(window.iconSizes.map(([width]) => width).sort((a, b) => a - b), [32, 128, 256]);
    } finally {
      await app.stop();
    }
  });
});
