import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, coreState, dashboardSessions, screenshot, waitForCall } from './harness.mjs';
import { accessibilityTree, contrastProblems, controlsInResizeZone } from './pageChecks.mjs';

const TEST = { timeout: 60_000 };
const open = dashboardSessions();

const activeInside = (page, selector) =>
  page.evaluate((s) => document.querySelector(s)?.contains(document.activeElement) ?? false, selector);

describe('the frame', () => {
  it('lists the six locations in order with Google Drive selected', TEST, async () => {
    const { page } = await open();
    const names = await page.locator('.sidebar-item').allInnerTexts();
    assert.deepEqual(names, ['Google Drive', 'OneDrive', 'Dropbox', 'Mega', 'pCloud', 'Yandex Disk']);
    assert.equal(await page.locator('.sidebar-item[aria-current="page"]').innerText(), 'Google Drive');
    await page.getByRole('heading', { name: 'Connect to Google Drive' }).waitFor();
    const titleBar = page.locator('[data-drag-region]');
    assert.equal((await titleBar.boundingBox()).height, 32);
    assert.equal((await page.locator('.sidebar').boundingBox()).width, 170);
  });

  it('shows each provider with its heading, introduction and add button', TEST, async () => {
    const { page } = await open();
    for (const [name, intro, add] of [
      [
        'OneDrive',
        'OneDrive uses standard web authentication. Click "Connect" to authorize',
        'Add Another OneDrive Account',
      ],
      ['Mega', 'Enter your Mega email and password to connect', 'Add Another Mega Account'],
      [
        'pCloud',
        'pCloud uses standard web authorization. Click "Connect Account" to authorize',
        'Add Another pCloud Account',
      ],
      ['Yandex Disk', 'Multiple accounts are supported.', 'Add Another Yandex Disk Account'],
    ]) {
      await page.locator('.sidebar-item', { hasText: name }).click();
      await page.getByRole('heading', { name: `Connect to ${name}` }).waitFor();
      assert.match(await page.locator('.intro').innerText(), new RegExp(intro.replace(/[.*+?^${}()|[\]\\"]/g, '\\$&')));
      await page.getByRole('button', { name: add }).waitFor();
    }
  });

  it('shows Google Drive again after a reload', TEST, async () => {
    const { page } = await open();
    await page.locator('.sidebar-item', { hasText: 'Dropbox' }).click();
    await page.getByRole('heading', { name: 'Connect to Dropbox' }).waitFor();
    await page.reload();
    await page.getByRole('heading', { name: 'Connect to Google Drive' }).waitFor();
    assert.equal(await page.locator('.sidebar-item[aria-current="page"]').innerText(), 'Google Drive');
  });

  it('offers no context menu anywhere', TEST, async () => {
    const { page } = await open();
    const prevented = await page.evaluate(() =>
      ['.title-bar', '.sidebar', '.main-panel', '.name-field', 'body'].map((selector) => {
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        document.querySelector(selector).dispatchEvent(event);
        return event.defaultPrevented;
      }),
    );
    assert.deepEqual(prevented, [true, true, true, true, true]);
  });

  it(
    'leaves presses on the title bar to the window: a click, a double click and a drag ask nothing',
    TEST,
    async () => {
      // The page bootstrap of the application moves and maximizes the window from the drag region;
      // the page itself must not do it a second time.
      const { page } = await open();
      const bar = await page.locator('[data-drag-region]').boundingBox();
      const [x, y] = [bar.x + 200, bar.y + 16];
      await page.mouse.click(x, y);
      await page.mouse.dblclick(x, y);
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 50, y + 40, { steps: 5 });
      await page.mouse.up();
      await page.getByRole('button', { name: 'Minimize' }).click();
      await waitForCall(page, 'window|minimize');
      const windowCalls = (await callsOf(page)).map((c) => c.name).filter((n) => n.startsWith('window|'));
      // State queries (is_maximized, is_visible) ask nothing of the window.
      assert.deepEqual(
        windowCalls.filter((n) => !n.startsWith('window|is_')),
        ['window|minimize'],
      );
    },
  );

  for (const scale of [1, 1.25, 1.5]) {
    it(`keeps its controls and scrollbars out of the window's resize zone at ${scale * 100} %`, TEST, async () => {
      const many = Array.from({ length: 6 }, (_, i) => ({ id: `gdrive-${i + 1}`, letter: 'GHIJKL'[i] }));
      const { page } = await open(
        { storage: { gdrive_accounts: JSON.stringify(many) }, authorized: ['gdrive-1'], mounts: { G: 'gdrive-1' } },
        { scale },
      );
      await page.locator('section.card[data-status="connected"]').waitFor();
      // The main panel scrolls here, so its scrollbar is drawn.
      assert.ok(await page.locator('.main-panel').evaluate((el) => el.scrollHeight > el.clientHeight));
      assert.deepEqual(await controlsInResizeZone(page), []);
      await page.getByRole('button', { name: 'Menu' }).click();
      await page.getByRole('menu').waitFor();
      assert.deepEqual(await controlsInResizeZone(page), []);
      await screenshot(page, `resize-zone-${scale * 100}`);
    });
  }

  it('shows maximize or restore as the window reports it', TEST, async () => {
    const { page } = await open();
    await page.getByRole('button', { name: 'Maximize' }).click();
    await waitForCall(page, 'window|toggle_maximize');
    await page.getByRole('button', { name: 'Restore' }).waitFor();
    await page.evaluate(() => {
      window.__core.state.window.maximized = false;
      window.__core.emitWindowState();
    });
    await page.getByRole('button', { name: 'Maximize' }).waitFor();
  });
});

describe('keyboard and assistive technology', () => {
  const unnamedButtons = (page) =>
    page.evaluate(() =>
      Array.from(document.querySelectorAll('button'))
        .filter((b) => !(b.getAttribute('aria-label') || b.innerText.trim()))
        .map((b) => b.outerHTML.slice(0, 80)),
    );

  it('names every button and shows where the keyboard focus is', TEST, async () => {
    const { page } = await open({
      storage: {
        gdrive_accounts: JSON.stringify([
          { id: 'gdrive-1', letter: 'G' },
          { id: 'gdrive-2', letter: 'H' },
        ]),
      },
      authorized: ['gdrive-1'],
      mounts: { G: 'gdrive-1' },
    });
    await page.locator('section.card[data-status="connected"]').waitFor();
    await page.locator('section.card[data-account="gdrive-2"][data-status="idle"]').waitFor();
    assert.deepEqual(await unnamedButtons(page), []);
    await page.getByRole('button', { name: 'Menu' }).click();
    assert.deepEqual(await unnamedButtons(page), []);
    await page.getByRole('menuitem', { name: 'About' }).click();
    assert.deepEqual(await unnamedButtons(page), []);
    await page.getByRole('button', { name: 'Close dialog' }).click();
    await page.getByRole('button', { name: 'Close', exact: true }).click();
    assert.deepEqual(await unnamedButtons(page), []);
    await page.getByRole('button', { name: 'Close dialog' }).click();

    // Tab through the whole page: every stop is drawn with a visible outline.
    await page.locator('body').click({ position: { x: 400, y: 480 } });
    const stops = [];
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press('Tab');
      stops.push(
        await page.evaluate(() => {
          const el = document.activeElement;
          const style = getComputedStyle(el);
          return { tag: el.tagName, outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0 };
        }),
      );
    }
    const controls = stops.filter((s) => s.tag === 'BUTTON' || s.tag === 'SELECT');
    assert.ok(controls.length > 5, `the keyboard reached ${controls.length} controls`);
    assert.deepEqual(
      controls.filter((s) => !s.outline),
      [],
    );
  });
});

describe('what a screen reader and weak eyes meet in the frame', () => {
  it('names every control and keeps all text at 4.5:1 or more, in the menu and every dialog', TEST, async () => {
    const { page } = await open({ platform: 'windows' });
    await page.locator('section.card[data-status="idle"]').waitFor();
    const look = async (where) => {
      const tree = await accessibilityTree(page);
      assert.deepEqual(tree.unnamed, [], `unnamed controls ${where}`);
      assert.deepEqual(await contrastProblems(page), [], `text below 4.5:1 ${where}`);
      return tree.named;
    };
    const frame = await look('in the frame');
    for (const name of [
      'button: Menu',
      'button: Minimize',
      'button: Maximize',
      'button: Close',
      'button: Google Drive',
      'button: Remove account (G:)',
      'textbox: Custom Mount Name',
      'button: Connect Account',
      'button: Add Another Google Drive Account',
    ])
      assert.ok(frame.includes(name), `${name} in ${JSON.stringify(frame)}`);
    await page.getByRole('button', { name: 'Menu' }).click();
    assert.ok((await look('with the menu open')).includes('menuitem: About'));
    await page.getByRole('menuitem', { name: 'About' }).click();
    const about = await look('in the about dialog');
    assert.ok(
      about.includes('dialog: About') && about.includes('button: Close dialog') && about.includes('button: Website'),
    );
    await page.getByRole('button', { name: 'Close dialog' }).click();
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('menuitem', { name: 'Help' }).click();
    assert.ok((await look('in the help dialog')).includes('dialog: Help & Instructions'));
    await page.getByRole('button', { name: 'Close', exact: true }).last().click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Close', exact: true }).click();
    const close = await look('in the close dialog');
    assert.ok(close.includes('button: Quit') && close.includes('button: Hide (Recommended)'));
  });
});

describe('the menu', () => {
  it('opens and closes with its button, closes on a press outside, and ignores Escape', TEST, async () => {
    const { page } = await open();
    const button = page.getByRole('button', { name: 'Menu' });
    const menu = page.getByRole('menu');
    await button.click();
    await menu.waitFor();
    assert.equal(await button.getAttribute('aria-expanded'), 'true');
    await screenshot(page, 'menu-open');
    await page.keyboard.press('Escape');
    assert.ok(await menu.isVisible());
    await button.click();
    await menu.waitFor({ state: 'detached' });
    await button.click();
    await menu.waitFor();
    await page.locator('.intro').click();
    await menu.waitFor({ state: 'detached' });
    await button.click();
    await page.locator('.title-brand').dispatchEvent('mousedown', { button: 0 });
    await menu.waitFor({ state: 'detached' });
  });

  it('closes when an item is chosen and opens its dialog', TEST, async () => {
    const { page } = await open();
    for (const [item, title] of [
      ['About', 'About'],
      ['Help', 'Help & Instructions'],
    ]) {
      await page.getByRole('button', { name: 'Menu' }).click();
      await page.getByRole('menuitem', { name: item }).click();
      await page.getByRole('menu').waitFor({ state: 'detached' });
      const dialog = page.getByRole('dialog', { name: title });
      await dialog.waitFor();
      await dialog.getByRole('button', { name: 'Close dialog' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
  });
});

describe('the dialogs', () => {
  for (const [platform, sentence, help] of [
    [
      'linux',
      'The ultimate solution for seamlessly mounting all your cloud storage accounts directly into your file manager as local folders.',
      'Once connected, the app mounts your cloud as a folder in your file manager (e.g., ~/Halvora/G). You can also set a custom drive name.',
    ],
    [
      'windows',
      'The ultimate solution for seamlessly mounting all your cloud storage accounts directly into your Windows File Explorer as local native drives.',
      'Once connected, the app mounts your cloud as a real Hard Drive inside Windows File Explorer (e.g., G:). You can also set a custom drive name.',
    ],
  ]) {
    it(`shows the about and help texts on ${platform}`, TEST, async () => {
      const { page, context } = await open({ platform });
      await context.clock.setFixedTime(new Date('2031-03-04T10:00:00Z'));
      await page.getByRole('button', { name: 'Menu' }).click();
      await page.getByRole('menuitem', { name: 'About' }).click();
      const about = page.getByRole('dialog', { name: 'About' });
      await about.getByText(sentence, { exact: true }).waitFor();
      await about.getByText('Version 5.21.0', { exact: true }).waitFor();
      await about.getByRole('img', { name: 'Logo' }).waitFor();
      assert.match(await about.locator('.about-footer').innerText(), /2031/);
      await screenshot(page, `about-${platform}`);
      await about.getByRole('button', { name: 'Website' }).click();
      await about.getByRole('button', { name: 'Contact Us' }).click();
      await page.waitForFunction(() => window.__core.state.opened.length === 2);
      const urls = (await callsOf(page, 'opener|open_url')).map((c) => c.args.url);
      assert.deepEqual(urls, ['https://halvora.app/', 'https://halvora.app/contact']);
      await about.getByRole('button', { name: 'Close dialog' }).click();

      await page.getByRole('button', { name: 'Menu' }).click();
      await page.getByRole('menuitem', { name: 'Help' }).click();
      const helpDialog = page.getByRole('dialog', { name: 'Help & Instructions' });
      const paragraphs = await helpDialog.locator('.help p').allInnerTexts();
      assert.deepEqual(paragraphs, [
        '1. Select & Connect: Choose your cloud provider from the sidebar (Google Drive, OneDrive, Dropbox, Mega, pCloud, or Yandex) and click "Connect" to authorize.',
        `2. Native Virtual Drive: ${help}`,
        '3. Ultra-Fast Operations: Just like a local pendrive, you can seamlessly copy, cut, paste, delete, and move files natively. The background engine handles syncing extremely smoothly.',
        '4. Direct Streaming: No need to download first. Directly play movies or open large files straight from the cloud drive without any lag.',
      ]);
      await screenshot(page, `help-${platform}`);
      await helpDialog.getByRole('button', { name: 'Close', exact: true }).click();
      await helpDialog.waitFor({ state: 'detached' });
    });
  }

  it('reads the year from the clock each time the about dialog is drawn', TEST, async () => {
    const { page, context } = await open();
    for (const year of ['2029', '2030']) {
      await context.clock.setFixedTime(new Date(`${year}-07-01T12:00:00Z`));
      await page.getByRole('button', { name: 'Menu' }).click();
      await page.getByRole('menuitem', { name: 'About' }).click();
      const about = page.getByRole('dialog', { name: 'About' });
      assert.match(await about.locator('.about-footer').innerText(), new RegExp(year));
      await about.getByRole('button', { name: 'Close dialog' }).click();
      await about.waitFor({ state: 'detached' });
    }
  });

  it('closes only through its own buttons, keeps focus inside, and gives it back', TEST, async () => {
    const { page } = await open();
    const menuButton = page.getByRole('button', { name: 'Menu' });
    await menuButton.click();
    await page.getByRole('menuitem', { name: 'Help' }).click();
    const dialog = page.getByRole('dialog', { name: 'Help & Instructions' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 300); // on the dark layer, over the sidebar
    assert.ok(await dialog.isVisible());
    for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      assert.ok(await activeInside(page, '[role="dialog"]'), `focus left the dialog after ${key}`);
    }
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.ok(await menuButton.evaluate((el) => el === document.activeElement), 'focus went back to the menu button');
  });
});

describe('the close dialog', () => {
  const openCloseDialog = async (page) => {
    await page.getByRole('button', { name: 'Close', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Close Application' });
    await dialog
      .getByText(
        'Do you want to hide the app to the System Tray, or completely quit? Hiding it will keep your cloud drives connected in the background.',
      )
      .waitFor();
    return dialog;
  };
  const windowCalls = async (page) =>
    (await callsOf(page)).map((c) => c.name).filter((n) => /^window\|(hide|minimize|close)$|^quit_app$/.test(n));

  it('leaves the window alone until a button is chosen, and ignores Escape', TEST, async () => {
    const { page } = await open();
    const dialog = await openCloseDialog(page);
    await screenshot(page, 'close-dialog');
    await page.keyboard.press('Escape');
    assert.ok(await dialog.isVisible());
    assert.deepEqual(await windowCalls(page), []);
    await dialog.getByRole('button', { name: 'Close dialog' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await windowCalls(page), []);
  });

  for (const [label, config, button, expected] of [
    ['hides the window where there is a tray', { hasTray: true }, 'Hide (Recommended)', ['window|hide']],
    ['minimizes instead where there is no tray', { hasTray: false }, 'Hide (Recommended)', ['window|minimize']],
    [
      'minimizes when the tray cannot be asked about',
      { fail: { 'app|has_tray': 'gone' } },
      'Hide (Recommended)',
      ['window|minimize'],
    ],
    ['asks the core to quit', {}, 'Quit', ['quit_app']],
    [
      'closes the window when quitting fails',
      { fail: { quit_app: 'Quit refused' } },
      'Quit',
      ['quit_app', 'window|close'],
    ],
  ]) {
    it(label, TEST, async () => {
      const { page } = await open(config);
      const dialog = await openCloseDialog(page);
      await dialog.getByRole('button', { name: button }).click();
      await page.waitForFunction(
        (n) => window.__core.calls.filter((c) => /^window\|(hide|minimize|close)$|^quit_app$/.test(c.name)).length >= n,
        expected.length,
      );
      assert.deepEqual(await windowCalls(page), expected);
      if (button === 'Quit' && expected.length === 1) {
        // The core is ending the process: nothing can be pressed twice meanwhile.
        assert.ok(await dialog.getByRole('button', { name: 'Quit' }).isDisabled());
        assert.equal((await coreState(page)).quitRequested, true);
      } else if (button !== 'Quit') {
        await dialog.waitFor({ state: 'detached' });
      }
    });
  }
});
