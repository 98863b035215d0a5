// The frameless main window on a desktop with a window manager (openbox), seen from the X server:
// its frame, size and place, the page's window functions, the title bar's drag region, resizing by
// an edge, the state events, and one instance per configuration.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  click,
  connectPage,
  doubleClick,
  drag,
  evaluate,
  invoke,
  mainWindow,
  movePointer,
  startApp,
  startDisplay,
  stopEverything,
  visibleMainWindow,
  waitFor,
  within,
  wmToggleMaximize,
} from './harness.mjs';

const timeout = 180_000;
const artifacts = path.resolve(process.env.HALVORA_UI_DIR, 'test-artifacts/app');
after(stopEverything);

const maximized = (w) => w.netState.includes('maximized_vert') && w.netState.includes('maximized_horz');
const shown = (w) => w.viewable && w.wmState === 1;

/** A second launch over the same configuration: it must hand over and end with 0. env: see startApp. */
async function launchAgain(first, args = [], env = {}) {
  const second = await startApp({ display: first.display, home: first.home, args, env });
  try {
    return await within('the second launch to end', second.exited);
  } finally {
    await second.stop();
  }
}

describe('the main window on a desktop with a window manager', () => {
  let screen;
  let app;
  let page;
  const windowWhere = (what, predicate) =>
    waitFor(what, async () => {
      const w = await mainWindow(app);
      return w && predicate(w) ? w : null;
    }, app);

  before(async () => {
    screen = await startDisplay({ tray: true, windowManager: true });
    app = await startApp({ display: screen.display });
    page = await connectPage(app);
    // A title bar as the interface draws it: a drag region with a button in it.
    await evaluate(page, () => {
      const bar = document.createElement('div');
      bar.id = 'test-drag-region';
      bar.setAttribute('data-drag-region', '');
      bar.style.cssText = 'position:fixed;top:0;left:0;right:0;height:40px;background:#ccc;z-index:99';
      const button = document.createElement('button');
      button.textContent = 'x';
      button.style.cssText = 'position:absolute;right:10px;top:5px;width:60px;height:30px';
      window.buttonClicks = 0;
      button.addEventListener('click', () => window.buttonClicks++);
      bar.append(button);
      document.body.append(bar);
      window.windowStates = [];
      window.addEventListener('halvora-event', (e) => {
        if (e.detail.event === 'window-state') window.windowStates.push(e.detail.payload);
      });
    });
    assert.deepEqual(await invoke(page, 'event|listen', { event: 'window-state' }), { ok: true, value: null });
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
  });

  test('it has no native frame, is 700 by 500, centred, and named "Halvora"', { timeout }, async () => {
    const w = await windowWhere('the framed-in main window', (w) => shown(w) && w.frameExtents);
    assert.deepEqual(w.frameExtents, [0, 0, 0, 0]);
    assert.deepEqual([w.width, w.height], [700, 500]);
    assert.deepEqual([w.x + w.width / 2, w.y + w.height / 2], [w.screenWidth / 2, w.screenHeight / 2]);
    assert.equal(w.name, 'Halvora');
    assert.deepEqual(await invoke(page, 'window|is_decorated'), { ok: true, value: false });
    assert.deepEqual(await invoke(page, 'window|inner_size'), { ok: true, value: { width: 700, height: 500 } });
  });

  test("the dashboard's title bar: instant clicks stay clicks, a double click maximizes once", { timeout }, async () => {
    // The interface's own title bar, as a user meets it, without the test's drag region over it.
    await evaluate(page, () => (document.getElementById('test-drag-region').style.display = 'none'));
    try {
      const before = await windowWhere('the main window', (w) => shown(w) && !maximized(w));
      const heading = () => evaluate(page, () => document.querySelector('h1')?.innerText.trim());
      const sidebarItem = (name) =>
        evaluate(page, (n) => {
          const item = [...document.querySelectorAll('.sidebar-item')].find((e) => e.innerText.trim() === n);
          const box = item.getBoundingClientRect();
          return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
        }, name);
      const choose = async (w, name) => {
        const [x, y] = await sidebarItem(name);
        await click(screen.display, w, x, y, 1);
        await waitFor(`the page to show ${name}`, async () => (await heading()) === `Connect to ${name}`, app);
      };
      const inPlace = async (what) => {
        const now = await mainWindow(app);
        assert.deepEqual([now.x, now.y, now.width, now.height], [before.x, before.y, 700, 500], what);
        assert.equal(maximized(now), false, what);
      };

      // A click with no time between press and release, then a click on the sidebar.
      await click(screen.display, before, 200, 16, 1);
      mkdirSync(artifacts, { recursive: true });
      await within('a screenshot', page.screenshot({ path: path.join(artifacts, 'window-title-bar-after-click.png') }));
      await choose(before, 'OneDrive');
      await inPlace('after a click on the title bar and one on the sidebar');

      // A click, then the pointer moves away with no button held.
      await click(screen.display, before, 200, 16, 1);
      await movePointer(screen.display, before, 350, 120);
      await choose(before, 'Google Drive');
      await inPlace('after a click on the title bar and a move without the button');

      // A double click maximizes and stays so; the next one restores.
      await evaluate(page, () => (window.windowStates = []));
      await doubleClick(screen.display, before, 200, 16);
      const big = await windowWhere('the window to be maximized', maximized);
      await choose(big, 'Dropbox');
      assert.equal(maximized(await mainWindow(app)), true, 'still maximized after the next click');
      const states = await evaluate(page, () => window.windowStates.map((s) => s.maximized));
      assert.equal(states.indexOf(false, states.indexOf(true)), -1, `restored again: ${JSON.stringify(states)}`);
      await doubleClick(screen.display, big, 200, 16);
      await windowWhere('the window to be restored', (w) => !maximized(w) && w.width === 700);
      await choose(before, 'Google Drive');
      await inPlace('after a double click on the maximized title bar');
    } finally {
      await evaluate(page, () => (document.getElementById('test-drag-region').style.display = ''));
    }
  });

  test('dragging the title bar moves the window', { timeout }, async () => {
    const before = await windowWhere('the main window', shown);
    await drag(screen.display, before, 200, 20, 350, 120);
    // The window manager follows the pointer in steps; the window ends where the pointer let go.
    const moved = await windowWhere(
      'the window to end 150 across and 100 down',
      (w) => Math.abs(w.x - before.x - 150) <= 10 && Math.abs(w.y - before.y - 100) <= 10,
    );
    assert.deepEqual([moved.width, moved.height], [700, 500]);
  });

  test('a click on the drag region and then on its button are clicks', { timeout }, async () => {
    const before = await windowWhere('the main window', shown);
    await click(screen.display, before, 200, 20, 1);
    await click(screen.display, before, before.width - 40, 20, 1);
    await waitFor('the button to see its click', () => evaluate(page, () => window.buttonClicks === 1), app);
    const after = await mainWindow(app);
    assert.deepEqual([after.x, after.y, after.width, after.height], [before.x, before.y, 700, 500]);
    assert.equal(maximized(after), false);
  });

  test('a double click on the drag region maximizes and restores', { timeout }, async () => {
    const before = await windowWhere('the main window', shown);
    await doubleClick(screen.display, before, 200, 20);
    const big = await windowWhere('the window to be maximized', maximized);
    assert.deepEqual([big.width, big.height], [big.screenWidth, big.screenHeight]);
    await doubleClick(screen.display, big, 200, 20);
    const back = await windowWhere('the window to be restored', (w) => !maximized(w) && w.width === 700);
    assert.deepEqual([back.x, back.y, back.height], [before.x, before.y, 500]);
  });

  test("the window manager's own maximize reaches the page as window-state", { timeout }, async () => {
    await evaluate(page, () => (window.windowStates = []));
    await wmToggleMaximize(screen.display, await windowWhere('the main window', shown));
    await windowWhere('the window to be maximized', maximized);
    await waitFor('a window-state event with maximized', () =>
      evaluate(page, () => window.windowStates.some((s) => s.maximized && s.visible && !s.minimized)),
    );
    assert.deepEqual(await invoke(page, 'window|is_maximized'), { ok: true, value: true });
    await wmToggleMaximize(screen.display, await mainWindow(app));
    await windowWhere('the window to be restored', (w) => !maximized(w) && w.width === 700);
    await waitFor('a window-state event with maximized false', () =>
      evaluate(page, () => window.windowStates.at(-1)?.maximized === false),
    );
  });

  test('dragging a corner resizes the window', { timeout }, async () => {
    const before = await windowWhere('the main window', (w) => shown(w) && !maximized(w));
    await drag(screen.display, before, before.width - 2, before.height - 2, before.width + 98, before.height + 78);
    const resized = await windowWhere(
      'the window to grow to the right and down',
      (w) => w.width >= before.width + 40 && w.height >= before.height + 40,
    );
    assert.deepEqual([resized.x, resized.y], [before.x, before.y]);
  });

  test("the page's maximize, minimize and hide act; a second launch shows the window", { timeout }, async () => {
    assert.deepEqual(await invoke(page, 'window|toggle_maximize'), { ok: true, value: null });
    await windowWhere('the window to be maximized', maximized);
    assert.deepEqual(await invoke(page, 'window|unmaximize'), { ok: true, value: null });
    await windowWhere('the window to be restored', (w) => shown(w) && !maximized(w));

    assert.deepEqual(await invoke(page, 'window|minimize'), { ok: true, value: null });
    await windowWhere('the window to be iconic', (w) => w.wmState === 3 && !w.viewable);
    assert.deepEqual(await launchAgain(app), { code: 0, signal: null });
    await windowWhere('the window to be shown again', shown);

    assert.deepEqual(await invoke(page, 'window|hide'), { ok: true, value: null });
    await windowWhere('the window to be withdrawn', (w) => !w.viewable && w.wmState !== 3);
    // A start at login hands over without showing anything.
    assert.deepEqual(await launchAgain(app, ['--autostart']), { code: 0, signal: null });
    assert.deepEqual(await invoke(page, 'window|is_visible'), { ok: true, value: false });
    assert.equal((await mainWindow(app)).viewable, false);
    // A launch from where there is no display (a terminal, a service) hands over all the same.
    assert.deepEqual(await launchAgain(app, [], { DISPLAY: undefined, WAYLAND_DISPLAY: undefined }), {
      code: 0,
      signal: null,
    });
    await windowWhere('the window to be shown again', shown);
  });

  test("the page's close ends the application with status 0", { timeout }, async () => {
    await invoke(page, 'window|close').catch(() => {});
    assert.deepEqual(await within('the end of the process after window|close', app.exited), { code: 0, signal: null });
  });
});

describe('what the page may not do to its window', () => {
  let screen;
  let app;
  let page;
  before(async () => {
    screen = await startDisplay({ tray: true, windowManager: true });
    // The page of a window that was shown and then hidden.
    app = await startApp({ display: screen.display });
    page = await connectPage(app);
    await waitFor('the main window', () => visibleMainWindow(app), app);
    assert.deepEqual(await invoke(page, 'window|hide'), { ok: true, value: null });
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
  });

  const refused = [
    ['window|show', {}],
    ['window|set_focus', {}],
    ['window|set_size', { width: 100, height: 100 }],
    ['window|set_position', { x: 0, y: 0 }],
    ['window|set_fullscreen', { fullscreen: true }],
    ['window|create', { label: 'second', url: 'https://example.com' }],
    ['webview|create', { label: 'second' }],
    ['tray|new', {}],
    ['process|exit', { code: 3 }],
    ['shell|execute', { program: 'sh', args: ['-c', 'touch /tmp/halvora-acl'] }],
    ['app|exit', {}],
  ];
  test('refused names fail with the not-allowed text, and the hidden window stays hidden', { timeout }, async () => {
    for (const [name, args] of refused)
      assert.deepEqual(await invoke(page, name, args), { ok: false, error: `Command ${name} not allowed by ACL` });
    assert.deepEqual(await invoke(page, 'window|is_visible'), { ok: true, value: false });
    assert.deepEqual(await invoke(page, 'window|inner_size'), { ok: true, value: { width: 700, height: 500 } });
    assert.equal((await mainWindow(app))?.viewable ?? false, false);
    assert.equal(app.exit, null);
  });

  test('the application describes itself', { timeout }, async () => {
    const answers = {};
    for (const name of ['app|name', 'app|version', 'app|identifier', 'app|platform', 'app|has_tray', 'window|title'])
      answers[name] = await invoke(page, name);
    assert.deepEqual(answers, {
      'app|name': { ok: true, value: 'Halvora' },
      'app|version': { ok: true, value: '5.21.0' },
      'app|identifier': { ok: true, value: 'com.halvora.skyferry' },
      'app|platform': { ok: true, value: 'linux' },
      'app|has_tray': { ok: true, value: true },
      'window|title': { ok: true, value: 'Halvora' },
    });
    assert.deepEqual(await invoke(page, 'app|drive_folder', { letter: 'g' }), {
      ok: true,
      value: `${app.home}/Halvora/G`,
    });
    const theme = await invoke(page, 'window|theme');
    assert.ok(['light', 'dark'].includes(theme.value), JSON.stringify(theme));
  });
});

test('without a window manager the window follows a drag of its title bar itself', { timeout }, async () => {
  const screen = await startDisplay();
  try {
    const app = await startApp({ display: screen.display });
    try {
      const page = await connectPage(app);
      await evaluate(page, () => {
        const bar = document.createElement('div');
        bar.setAttribute('data-drag-region', '');
        bar.style.cssText = 'position:fixed;top:0;left:0;right:0;height:40px;background:#ccc;z-index:99';
        document.body.append(bar);
      });
      const before = await waitFor('the main window', () => mainWindow(app).then((w) => w?.viewable && w), app);
      await drag(screen.display, before, 200, 20, 350, 120);
      const moved = await waitFor(
        'the window to end 150 across and 100 down',
        () =>
          mainWindow(app).then((w) => Math.abs(w.x - before.x - 150) <= 10 && Math.abs(w.y - before.y - 100) <= 10 && w),
        app,
      );
      assert.deepEqual([moved.width, moved.height], [700, 500]);
    } finally {
      await app.stop();
    }
  } finally {
    await screen.stop();
  }
});
