// The dashboard in the real application, with a real drive. An account that is already authorized
// (its engine section a local alias remote, its marker in the Secret Service, its record in the
// page's stored list) gets its drive back at a start in the tray, before any window is shown; the
// window then shows its card connected, and the card's buttons unmount and log out. A sign-in from
// a card goes through the browser (a script that writes the address down) and the application's
// listener; the provider's token endpoint is out of reach in the tests' network, so the card shows
// the client's own failure text. Screenshots of each screen go to ui/test-artifacts/app/.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  browserStandIn,
  callCore,
  connectPage,
  dashboardPids,
  invoke,
  makeTempDir,
  showWindow,
  startApp,
  startDisplay,
  stopEverything,
  visibleMainWindow,
  waitFor,
  within,
} from './harness.mjs';
import { cleanUp, mountPoints, processesNaming } from './mounts.mjs';

const timeout = 180_000;
const port = 14322;
// With registrations: a sign-in takes the application's own flow, not the engine's.
const program = process.env.HALVORA_REGISTERED_APP;
// An id of the page's own form, unique to the run: the Secret Service is shared with the other tests.
const accountId = `gdrive-${Date.now()}`;
const connectedText = 'Successfully connected and mounted to G: drive!';
const artifacts = path.resolve(process.env.HALVORA_UI_DIR, 'test-artifacts/app');
after(stopEverything);

/** Runs secret-tool on the marker entry of an account in the session's Secret Service. */
function secretTool(what, args, input = '') {
  return within(
    `secret-tool to ${what}`,
    new Promise((resolve, reject) => {
      const child = execFile('secret-tool', args, { timeout: 20_000 }, (error, stdout, stderr) =>
        error ? reject(new Error(`secret-tool could not ${what}: ${stderr || error.message}`)) : resolve(),
      );
      child.stdin.end(input);
    }),
  );
}

/** Stores the account's connection marker, as a sign-in does. */
const storeMarker = (id) =>
  secretTool(
    'store the marker',
    ['store', '--label', `Halvora ${id}`, 'server', 'driftmount', 'user', id, 'type', 'plaintext'],
    'connected',
  );

describe('the dashboard with a real drive', () => {
  let screen;
  let temp;
  let home;
  let back;
  let config;
  let drive;
  let browser;
  before(async () => {
    temp = makeTempDir('halvora-dashboard-');
    home = path.join(temp.dir, 'home');
    back = path.join(temp.dir, 'back');
    config = path.join(home, '.config/com.halvora.skyferry/rclone.conf');
    drive = path.join(home, 'Halvora/G');
    mkdirSync(back, { recursive: true });
    mkdirSync(path.dirname(config), { recursive: true });
    writeFileSync(config, `[${accountId}]\ntype = alias\nremote = ${back}\n`);
    writeFileSync(path.join(back, 'hello.txt'), 'hello from the remote');
    browser = browserStandIn(temp.dir);
    mkdirSync(artifacts, { recursive: true });
    screen = await startDisplay({ tray: true });
  });
  // One start of the application serves both tests; the second begins where the first ends, logged out.
  let app;
  let page;
  let card;
  after(async () => {
    await app?.stop();
    await screen?.stop();
    // A test that failed before the logout leaves no marker behind.
    await secretTool('clear the marker', ['clear', 'server', 'driftmount', 'user', accountId]).catch(() => {});
    if (temp) {
      cleanUp(temp.dir);
      temp.remove();
    }
  });

  const opened = () => browser.opened();
  const isMounted = () => mountPoints().includes(drive);
  const shoot = (page, name) =>
    within(`a screenshot of ${name}`, page.screenshot({ path: path.join(artifacts, `dashboard-${name}.png`) }));

  test('a start in the tray mounts the drive, and its card shows it, unmounts and logs out', { timeout }, async () => {
    // A first run stores the list of accounts as the page does, through the core.
    const first = await startApp({ display: screen.display, home, program, env: browser.env });
    try {
      const firstPage = await connectPage(first);
      // After the page's own default list, which it stores when the panel is first shown.
      await waitFor(
        'the page to store its default list',
        async () => (await invoke(firstPage, 'get_accounts', { kind: 'gdrive' })).value?.state === 'readable',
        first,
      );
      assert.deepEqual(
        await invoke(firstPage, 'save_accounts', { kind: 'gdrive', records: [{ id: accountId, letter: 'G' }] }),
        { ok: true, value: null },
      );
      await invoke(firstPage, 'quit_app').catch(() => {});
      assert.deepEqual(await within('the first run to end after quit_app', first.exited), { code: 0, signal: null });
    } finally {
      await first.stop();
    }
    // The account was not authorized yet, so the first run mounted nothing. It is now.
    assert.ok(!isMounted());
    await storeMarker(accountId);

    app = await startApp({
      display: screen.display,
      home,
      program,
      env: browser.env,
      args: ['--autostart'],
    });
    // A start in the tray shows no window and starts no dashboard.
    assert.deepEqual(await callCore(app, 'check_mount', { letter: 'Q' }), { ok: true, value: false });
    assert.deepEqual(dashboardPids(app), []);
    assert.equal(await visibleMainWindow(app), undefined, 'a start in the tray shows no window');
    await showWindow(app);
    page = await connectPage(app);
    await waitFor('the auto-mount pass to mount the drive', async () => isMounted(), app);
    assert.equal(readFileSync(path.join(drive, 'hello.txt'), 'utf8'), 'hello from the remote');
    assert.deepEqual(await invoke(page, 'check_mount', { letter: 'G', provider: accountId }), {
      ok: true,
      value: true,
    });

    // A second launch hands over to the running one, which shows its window.
    const launch = await startApp({ display: screen.display, home, program, env: browser.env });
    try {
      await within('the second launch to end after handing over', launch.exited);
    } finally {
      await launch.stop();
    }
    await waitFor('the main window after the hand-over', () => visibleMainWindow(app), app);

    card = page.locator(`section[data-account="${accountId}"]`);
    await waitFor(
      'the card to show the drive connected',
      async () => (await card.getAttribute('data-status')) === 'connected',
      app,
    );
    assert.match(await card.textContent(), new RegExp(connectedText.replace(/[.!:]/g, '\\$&')));
    await shoot(page, 'connected');
    // The pass and the card both found the drive missing at the page's start; one engine serves it.
    assert.equal(processesNaming(config).length, 1, 'one engine for the drive');

    // The engine ends while the window is in the tray: shown again, the card says so.
    await invoke(page, 'window|hide');
    await waitFor('the window to be hidden', async () => (await visibleMainWindow(app)) === undefined, app);
    for (const pid of processesNaming(config)) process.kill(pid, 'SIGKILL');
    await waitFor('the engine to end', async () => processesNaming(config).length === 0, app);
    const showAgain = await startApp({ display: screen.display, home, env: browser.env });
    try {
      await within('the third launch to end after handing over', showAgain.exited);
    } finally {
      await showAgain.stop();
    }
    await waitFor('the main window shown again', () => visibleMainWindow(app), app);
    await waitFor(
      'the card to say the drive is gone',
      async () => (await card.getAttribute('data-status')) === 'error',
      app,
    );
    assert.equal(
      await card.locator('.status-error').textContent(),
      'The drive G: is not mounted any more. Press "Mount G: Drive" to mount it again.',
    );
    await shoot(page, 'stale');
    await card.getByRole('button', { name: 'Mount G: Drive' }).click();
    await waitFor(
      'the card to show the drive connected again',
      async () => (await card.getAttribute('data-status')) === 'connected',
      app,
    );
    assert.ok(isMounted());
    assert.equal(processesNaming(config).length, 1, 'one engine for the drive');

    await card.getByRole('button', { name: 'Unmount' }).click();
    await waitFor(
      'the card to offer the mount again',
      () => card.getByRole('button', { name: 'Mount G: Drive' }).isVisible(),
      app,
    );
    await waitFor('the drive to go away', async () => !isMounted(), app);
    await waitFor('the engine to end', async () => processesNaming(config).length === 0, app);
    assert.doesNotMatch(await card.textContent(), /Successfully connected/);
    await shoot(page, 'unmounted');

    await card.getByRole('button', { name: 'Logout' }).click();
    await waitFor(
      'the card to offer a new connection',
      () => card.getByRole('button', { name: 'Connect Account' }).isVisible(),
      app,
    );
    assert.deepEqual(await invoke(page, 'check_auth', { provider: accountId }), { ok: true, value: false });
    assert.doesNotMatch(readFileSync(config, 'utf8'), new RegExp(`\\[${accountId}\\]`));
    await shoot(page, 'logged-out');
  });

  test(
    "a sign-in from the card reaches the listener and the card shows the sign-in's answer",
    { timeout },
    async () => {
      assert.ok(card, 'the card of the first test');
      await card.getByRole('button', { name: 'Connect Account' }).click();
      const [address] = await waitFor('the browser to be opened', () => opened().length > 0 && opened(), app);
      const url = new URL(address);
      assert.equal(`${url.origin}${url.pathname}`, 'https://accounts.google.com/o/oauth2/v2/auth');
      assert.equal(url.searchParams.get('redirect_uri'), `http://127.0.0.1:${port}`);
      assert.equal(await card.getByRole('button', { name: 'Authenticating...' }).isDisabled(), true);
      await shoot(page, 'signing-in');
      const state = encodeURIComponent(url.searchParams.get('state'));
      const redirect = await within(
        'the answer to the redirect',
        fetch(`http://127.0.0.1:${port}/?code=abc&state=${state}`),
      );
      assert.equal(redirect.status, 200);
      await waitFor(
        'the card to show the failed sign-in',
        async () => (await card.getAttribute('data-status')) === 'error',
        app,
      );
      assert.equal(await card.locator('.status-error').textContent(), 'Request failed');
      assert.equal(
        await card.locator('.status-hint').textContent(),
        'Check your internet connection and try again, or sign in again in the browser.',
      );
      assert.ok(await card.getByRole('button', { name: 'Connect Account' }).isEnabled());
      assert.ok(!isMounted());
      await shoot(page, 'sign-in-failed');
    },
  );
});
