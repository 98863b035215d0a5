import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  callsOf,
  card,
  coreState,
  dashboardSessions,
  release,
  screenshot,
  showProvider,
  waitForCall,
} from './harness.mjs';
import { accessibilityTree, contrastProblems } from './pageChecks.mjs';

const TEST = { timeout: 60_000 };
const open = dashboardSessions();

const show = showProvider;

/** What a card shows: its status, the texts of its buttons (and whether each can be pressed), its message. */
async function cardView(page, id) {
  const c = card(page, id);
  await page.waitForFunction(() => true);
  return c.evaluate((el) => ({
    status: el.dataset.status,
    buttons: Array.from(el.querySelectorAll('button')).map(
      (b) => `${b.getAttribute('aria-label') ?? b.innerText.trim()}${b.disabled ? ' (disabled)' : ''}`,
    ),
    message: el.querySelector('.status-line')?.innerText.trim() ?? '',
  }));
}

const waitStatus = (page, id, status) =>
  card(page, id)
    .and(page.locator(`[data-status="${status}"]`))
    .waitFor();

const GDRIVE = { gdrive_accounts: JSON.stringify([{ id: 'gdrive-1', letter: 'G', customName: 'Work' }]) };

describe('the state of a card', () => {
  it('shows "checking" while the core has not answered', TEST, async () => {
    const { page } = await open({ hold: ['check_auth'], storage: GDRIVE });
    await waitForCall(page, 'check_auth', { provider: 'gdrive-1' });
    assert.deepEqual(await cardView(page, 'gdrive-1'), {
      status: 'checking',
      buttons: ['Checking... (disabled)'],
      message: '',
    });
    await screenshot(page, 'card-checking');
  });

  for (const [label, config, expected, commands] of [
    [
      'not authorized: idle, with connect and remove',
      {},
      { status: 'idle', buttons: ['Remove account (G:)', 'Connect Account'], message: '' },
      ['check_auth'],
    ],
    [
      'a failed authorization check counts as not authorized',
      { fail: { check_auth: 'The Secret Service is locked' } },
      { status: 'idle', buttons: ['Remove account (G:)', 'Connect Account'], message: '' },
      ['check_auth'],
    ],
    [
      'authorized and mounted: connected',
      { authorized: ['gdrive-1'], mounts: { G: 'gdrive-1' } },
      {
        status: 'connected',
        buttons: ['Open in File Manager', 'Unmount', 'Logout'],
        message: 'Successfully connected and mounted to G: drive!',
      },
      ['check_auth', 'check_mount'],
    ],
    [
      'authorized, not mounted: mounted without a click',
      { authorized: ['gdrive-1'] },
      {
        status: 'connected',
        buttons: ['Open in File Manager', 'Unmount', 'Logout'],
        message: 'Successfully connected and mounted to G: drive!',
      },
      ['check_auth', 'check_mount', 'mount_drive'],
    ],
    [
      "authorized, letter held by another account's drive: the mount fails and says so",
      { authorized: ['gdrive-1'], mounts: { G: 'onedrive-7' } },
      {
        status: 'error',
        buttons: ['Mount G: Drive', 'Logout'],
        message: 'Drive letter G: is in use by another drive.',
      },
      ['check_auth', 'check_mount', 'mount_drive'],
    ],
    [
      "authorized, mount fails: the core's text",
      {
        authorized: ['gdrive-1'],
        fail: { mount_drive: 'FUSE 3 is not installed: install the fuse3 package and try again.' },
      },
      {
        status: 'error',
        buttons: ['Mount G: Drive', 'Logout'],
        message: 'FUSE 3 is not installed: install the fuse3 package and try again.',
      },
      ['check_auth', 'check_mount', 'mount_drive'],
    ],
  ]) {
    it(label, TEST, async () => {
      const { page } = await open({ storage: GDRIVE, ...config });
      await waitStatus(page, 'gdrive-1', expected.status);
      assert.deepEqual(await cardView(page, 'gdrive-1'), expected);
      // What waits to upload is asked every 2 seconds besides, and who signed in once the account
      // is: not part of the status check.
      const calls = (await callsOf(page)).filter(
        (c) =>
          (c.args.provider === 'gdrive-1' || c.name === 'check_mount') &&
          !['pending_uploads', 'account_identity'].includes(c.name),
      );
      // The auto-mount pass makes the same checks; the card's own come first in each kind.
      assert.deepEqual([...new Set(calls.map((c) => c.name))], commands);
      for (const c of calls.filter((c) => c.name === 'check_mount'))
        assert.deepEqual(c.args, { letter: 'G', provider: 'gdrive-1' });
      for (const c of calls.filter((c) => c.name === 'mount_drive')) {
        assert.deepEqual(c.args, { provider: 'gdrive-1', letter: 'G', customName: 'Work' });
      }
      await screenshot(page, `card-${expected.status}-${label.split(':')[0].replace(/\W+/g, '-')}`);
    });
  }

  it('connects through the browser, then mounts, one step at a time', TEST, async () => {
    const { page } = await open({
      storage: GDRIVE,
      hold: ['start_auth', 'mount_drive'],
      identities: { 'gdrive-1': 'alice@example.com' },
    });
    await waitStatus(page, 'gdrive-1', 'idle');
    const primary = card(page, 'gdrive-1').getByRole('button', { name: 'Connect Account' });
    await primary.click();
    await waitStatus(page, 'gdrive-1', 'authenticating');
    assert.deepEqual((await cardView(page, 'gdrive-1')).buttons, ['Authenticating... (disabled)']);
    // A second press while it runs starts nothing.
    await card(page, 'gdrive-1').locator('button.primary').click({ force: true });
    await release(page, 'start_auth');
    await waitStatus(page, 'gdrive-1', 'mounting');
    assert.deepEqual((await cardView(page, 'gdrive-1')).buttons, ['Mounting Drive... (disabled)']);
    await screenshot(page, 'card-mounting');
    await release(page, 'mount_drive');
    await waitStatus(page, 'gdrive-1', 'connected');
    assert.deepEqual(
      (await callsOf(page, 'start_auth')).map((c) => c.args),
      [{ provider: 'gdrive-1', clientId: '', clientSecret: '' }],
    );
    // Whose account it is, as the provider named it after the sign-in.
    await card(page, 'gdrive-1').getByText('Signed in as alice@example.com', { exact: true }).waitFor();
  });

  it('shows a failed sign-in in red and offers to connect again', TEST, async () => {
    const { page } = await open({
      storage: GDRIVE,
      fail: { start_auth: 'Authorization timed out: no answer from the browser within 180 seconds. Try again.' },
    });
    await waitStatus(page, 'gdrive-1', 'idle');
    await card(page, 'gdrive-1').getByRole('button', { name: 'Connect Account' }).click();
    await waitStatus(page, 'gdrive-1', 'error');
    assert.deepEqual(await cardView(page, 'gdrive-1'), {
      status: 'error',
      buttons: ['Connect Account'],
      message:
        'Authorization timed out: no answer from the browser within 180 seconds. Try again.\n\n' +
        'Check your internet connection and try again, or sign in again in the browser.',
    });
    const colour = await card(page, 'gdrive-1')
      .locator('.status-error')
      .evaluate((el) => getComputedStyle(el).color);
    assert.equal(colour, 'rgb(220, 38, 38)');
  });

  it('unmounts to a card that offers to mount again, and logs out to one that can be removed', TEST, async () => {
    const { page } = await open({
      storage: GDRIVE,
      authorized: ['gdrive-1'],
      mounts: { G: 'gdrive-1' },
      hold: ['unmount_drive'],
    });
    await waitStatus(page, 'gdrive-1', 'connected');
    // The provider did not say whose account it is.
    const identity = card(page, 'gdrive-1').locator('.account-identity');
    await card(page, 'gdrive-1')
      .getByText("Signed in (the account's name could not be read)", { exact: true })
      .waitFor();
    await card(page, 'gdrive-1').getByRole('button', { name: 'Unmount' }).click();
    await waitStatus(page, 'gdrive-1', 'checking');
    await release(page, 'unmount_drive');
    await waitStatus(page, 'gdrive-1', 'idle');
    assert.deepEqual((await cardView(page, 'gdrive-1')).buttons, ['Mount G: Drive', 'Logout']);
    await card(page, 'gdrive-1').getByRole('button', { name: 'Logout' }).click();
    await card(page, 'gdrive-1').getByRole('button', { name: 'Connect Account' }).waitFor();
    assert.deepEqual(await cardView(page, 'gdrive-1'), {
      status: 'idle',
      buttons: ['Remove account (G:)', 'Connect Account'],
      message: '',
    });
    assert.equal((await identity.innerText()).trim(), '');
    assert.deepEqual((await coreState(page)).authorized, []);
  });

  it('keeps the card the same height while it changes state', TEST, async () => {
    const { page } = await open({ storage: GDRIVE, authorized: ['gdrive-1'], hold: ['check_auth', 'mount_drive'] });
    const heights = [];
    await waitForCall(page, 'check_auth', { provider: 'gdrive-1' });
    heights.push((await card(page, 'gdrive-1').boundingBox()).height);
    await page.evaluate(() => window.__core.stopHolding('check_auth'));
    await page.evaluate(() => {
      while (window.__core.heldNames().includes('check_auth')) window.__core.release('check_auth');
    });
    await waitStatus(page, 'gdrive-1', 'mounting');
    heights.push((await card(page, 'gdrive-1').boundingBox()).height);
    await page.evaluate(() => {
      window.__core.stopHolding('mount_drive');
      while (window.__core.heldNames().includes('mount_drive')) window.__core.release('mount_drive');
    });
    await waitStatus(page, 'gdrive-1', 'connected');
    heights.push((await card(page, 'gdrive-1').boundingBox()).height);
    assert.equal(new Set(heights).size, 1, `heights ${heights}`);
  });

  it("opens the drive's folder, named for the platform", TEST, async () => {
    for (const [platform, label] of [
      ['linux', 'Open in File Manager'],
      ['windows', 'Open in Explorer'],
    ]) {
      const { page } = await open({ storage: GDRIVE, platform, authorized: ['gdrive-1'], mounts: { G: 'gdrive-1' } });
      await card(page, 'gdrive-1').getByRole('button', { name: label }).click();
      await waitForCall(page, 'opener|open_path');
      assert.deepEqual(
        (await callsOf(page, 'app|drive_folder')).map((c) => c.args),
        [{ letter: 'G' }],
      );
      assert.deepEqual(
        (await callsOf(page, 'opener|open_path')).map((c) => c.args),
        [{ path: '/home/tester/Halvora/G' }],
      );
    }
  });

  it('checks every card again when its provider is shown again', TEST, async () => {
    const { page } = await open({ storage: GDRIVE });
    await waitStatus(page, 'gdrive-1', 'idle');
    const before = (await callsOf(page, 'check_auth')).filter((c) => c.args.provider === 'gdrive-1').length;
    await show(page, 'Dropbox');
    await show(page, 'Google Drive');
    await waitStatus(page, 'gdrive-1', 'idle');
    const afterCount = (await callsOf(page, 'check_auth')).filter((c) => c.args.provider === 'gdrive-1').length;
    assert.equal(afterCount, before + 1);
  });
});

describe('renaming', () => {
  it('stores a new name without a command while not connected, and mounts with it later', TEST, async () => {
    const { page } = await open({ storage: GDRIVE });
    await waitStatus(page, 'gdrive-1', 'idle');
    const name = card(page, 'gdrive-1').getByRole('textbox', { name: 'Custom Mount Name' });
    assert.equal(await name.inputValue(), 'Work');
    assert.equal(await card(page, 'gdrive-1').getByRole('button', { name: 'Save' }).count(), 0);
    await name.fill('');
    await card(page, 'gdrive-1').getByRole('button', { name: 'Save' }).click();
    await card(page, 'gdrive-1').getByRole('button', { name: 'Save' }).waitFor({ state: 'detached' });
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('gdrive_accounts')));
    assert.deepEqual(stored, [{ id: 'gdrive-1', letter: 'G', customName: '' }]);
    assert.deepEqual(
      (await callsOf(page)).filter((c) => /mount_drive/.test(c.name)),
      [],
    );
    await card(page, 'gdrive-1').getByRole('button', { name: 'Connect Account' }).click();
    await waitStatus(page, 'gdrive-1', 'connected');
    assert.deepEqual(
      (await callsOf(page, 'mount_drive')).map((c) => c.args),
      [{ provider: 'gdrive-1', letter: 'G', customName: null }],
    );
  });

  it('mounts a connected drive again under the new name', TEST, async () => {
    const { page } = await open({ storage: GDRIVE, authorized: ['gdrive-1'], mounts: { G: 'gdrive-1' } });
    await waitStatus(page, 'gdrive-1', 'connected');
    await card(page, 'gdrive-1').getByRole('textbox', { name: 'Custom Mount Name' }).fill('Archive');
    await card(page, 'gdrive-1').getByRole('textbox', { name: 'Custom Mount Name' }).press('Enter');
    await waitForCall(page, 'mount_drive', { customName: 'Archive' });
    await waitStatus(page, 'gdrive-1', 'connected');
    const sequence = (await callsOf(page)).filter((c) => /^(un)?mount_drive$/.test(c.name));
    assert.deepEqual(sequence, [
      { name: 'unmount_drive', args: { provider: 'gdrive-1' } },
      { name: 'mount_drive', args: { provider: 'gdrive-1', letter: 'G', customName: 'Archive' } },
    ]);
    assert.equal((await coreState(page)).names['gdrive-1'], 'Archive');
  });
});

describe('the Mega card', () => {
  const MEGA = { mega_accounts: JSON.stringify([{ id: 'mega-1', letter: 'M' }]) };

  it('asks for the two-factor code, refuses a blank one, and connects with it', TEST, async () => {
    const { page } = await open({ storage: MEGA, megaCode: '123456' });
    await show(page, 'Mega');
    const mega = card(page, 'mega-1');
    await waitStatus(page, 'mega-1', 'idle');
    await screenshot(page, 'mega-form');
    await mega.getByLabel('Email').fill('me@example.com');
    await mega.getByLabel('Password').fill('correct horse');
    await mega.getByRole('button', { name: 'Connect Account' }).click();
    await mega.getByText('2FA is enabled on this account. Please enter your 6-digit code below.').waitFor();
    const code = mega.getByLabel('2FA Verification Code');
    assert.equal(await code.getAttribute('maxlength'), '6');
    await screenshot(page, 'mega-two-factor');

    await code.fill('   ');
    await mega.getByRole('button', { name: 'Verify 2FA & Connect' }).click();
    await mega.getByText('Please enter your 6-digit 2FA code.').waitFor();
    assert.equal((await callsOf(page, 'authenticate_mega')).length, 1);

    await code.fill('654321');
    await mega.getByRole('button', { name: 'Verify 2FA & Connect' }).click();
    await page.waitForFunction(() => window.__core.calls.filter((c) => c.name === 'authenticate_mega').length === 2);
    await mega.getByText('2FA is enabled on this account. Please enter your 6-digit code below.').waitFor();
    assert.equal(await mega.getByLabel('Email').inputValue(), 'me@example.com');

    await code.fill('123456');
    await mega.getByRole('button', { name: 'Verify 2FA & Connect' }).click();
    await waitStatus(page, 'mega-1', 'connected');
    assert.deepEqual(
      (await callsOf(page, 'authenticate_mega')).map((c) => c.args.twoFactor),
      [null, '654321', '123456'],
    );
    assert.deepEqual((await callsOf(page, 'authenticate_mega'))[0].args, {
      provider: 'mega-1',
      user: 'me@example.com',
      pass: 'correct horse',
      twoFactor: null,
    });
    assert.deepEqual((await cardView(page, 'mega-1')).buttons, ['Open in File Manager', 'Unmount', 'Logout']);
    await screenshot(page, 'mega-connected');
    // Nothing typed is kept anywhere but in the card.
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    assert.ok(!stored.includes('correct horse') && !stored.includes('me@example.com'));
  });

  it('says so before anything is typed when the engine has no Mega backend', TEST, async () => {
    const { page } = await open({ storage: MEGA, engineBackends: ['drive', 'onedrive', 'dropbox'] });
    await show(page, 'Mega');
    const mega = card(page, 'mega-1');
    await waitStatus(page, 'mega-1', 'idle');
    const notice = mega.getByRole('status').filter({ hasText: 'has no Mega support' });
    await notice.waitFor();
    assert.equal(
      (await notice.textContent()).trim(),
      'The installed rclone (v1.60.1-DEV) has no Mega support. Install rclone from rclone.org, then connect again.',
    );
    assert.equal(await mega.getByRole('button', { name: 'Connect Account' }).isDisabled(), true);
    await screenshot(page, 'mega-without-backend');
    assert.equal((await callsOf(page, 'authenticate_mega')).length, 0);
  });

  it('lets the page refuse an empty or malformed address before anything is sent', TEST, async () => {
    const { page } = await open({ storage: MEGA });
    await show(page, 'Mega');
    const mega = card(page, 'mega-1');
    await waitStatus(page, 'mega-1', 'idle');
    await mega.getByLabel('Email').fill('not-an-address');
    await mega.getByLabel('Password').fill('x');
    await mega.getByRole('button', { name: 'Connect Account' }).click();
    assert.equal(await mega.getByLabel('Email').evaluate((el) => el.validity.valid), false);
    assert.equal((await callsOf(page, 'authenticate_mega')).length, 0);
  });

  it('shows a mount button instead of the form once authorized, and the form again after logout', TEST, async () => {
    const { page } = await open({
      storage: MEGA,
      authorized: ['mega-1'],
      fail: { mount_drive: 'Mount failed: the engine stopped. See the log and try again.' },
    });
    await show(page, 'Mega');
    await waitStatus(page, 'mega-1', 'error');
    assert.deepEqual((await cardView(page, 'mega-1')).buttons, ['Mount M: Drive', 'Logout']);
    await card(page, 'mega-1').getByRole('button', { name: 'Logout' }).click();
    await card(page, 'mega-1').getByLabel('Email').waitFor();
  });
});

describe('the pCloud card', () => {
  it('changes the region to a new account id, which is then not connected', TEST, async () => {
    const { page } = await open({
      storage: { pcloud_accounts: JSON.stringify([{ id: 'pcloud-1', letter: 'P' }]) },
      authorized: ['pcloud-1'],
    });
    await show(page, 'pCloud');
    await waitStatus(page, 'pcloud-1', 'connected');
    assert.equal(await card(page, 'pcloud-1').locator('select').count(), 0);
    await card(page, 'pcloud-1').getByRole('button', { name: 'Logout' }).click();
    const region = card(page, 'pcloud-1').getByLabel('Data Region:');
    await region.waitFor();
    assert.equal(await region.inputValue(), 'us');
    assert.deepEqual(await region.locator('option').allInnerTexts(), [
      'United States (api.pcloud.com)',
      'Europe (eapi.pcloud.com)',
    ]);
    await screenshot(page, 'pcloud-region');
    await region.selectOption('eu');
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('pcloud_accounts')));
    assert.equal(stored.length, 1);
    assert.match(stored[0].id, /^pcloud-eu-\d{13}$/);
    assert.deepEqual({ ...stored[0], id: 'x' }, { id: 'x', letter: 'P', region: 'eu' });
    await waitStatus(page, stored[0].id, 'idle');
    await waitForCall(page, 'check_auth', { provider: stored[0].id });
    assert.equal(await card(page, stored[0].id).getByLabel('Data Region:').inputValue(), 'eu');
  });
});

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el === document.body
      ? 'body'
      : `${el.tagName.toLowerCase()} ${el.getAttribute('aria-label') ?? el.innerText?.trim() ?? ''}`.trim();
  });

describe('the keyboard on a card', () => {
  it('keeps the focus on the next control after Unmount, Mount and Logout pressed with Enter', TEST, async () => {
    const { page } = await open({ storage: GDRIVE, authorized: ['gdrive-1'], mounts: { G: 'gdrive-1' } });
    const c = card(page, 'gdrive-1');
    await waitStatus(page, 'gdrive-1', 'connected');
    await c.getByRole('button', { name: 'Unmount' }).focus();
    await page.keyboard.press('Enter');
    await c.getByRole('button', { name: 'Mount G: Drive' }).waitFor();
    assert.equal(await focused(page), 'button Mount G: Drive');
    await page.keyboard.press('Enter');
    await waitStatus(page, 'gdrive-1', 'connected');
    assert.equal(await focused(page), 'button Open in File Manager');
    await c.getByRole('button', { name: 'Logout' }).focus();
    await page.keyboard.press('Enter');
    await c.getByRole('button', { name: 'Connect Account' }).waitFor();
    assert.equal(await focused(page), 'button Connect Account');
  });

  it('puts the focus in the two-factor field when it appears, and again after a wrong code', TEST, async () => {
    const { page } = await open({
      storage: { mega_accounts: JSON.stringify([{ id: 'mega-1', letter: 'M' }]) },
      megaCode: '123456',
    });
    await show(page, 'Mega');
    const mega = card(page, 'mega-1');
    await waitStatus(page, 'mega-1', 'idle');
    await mega.getByLabel('Email').fill('me@example.com');
    await mega.getByLabel('Password').fill('correct horse');
    await page.keyboard.press('Enter');
    const code = mega.getByLabel('2FA Verification Code');
    await code.waitFor();
    await page.waitForFunction(() => document.activeElement?.classList.contains('code-field'));
    await page.keyboard.type('654321');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__core.calls.filter((c) => c.name === 'authenticate_mega').length === 2);
    await waitStatus(page, 'mega-1', 'error');
    await page.waitForFunction(() => document.activeElement?.classList.contains('code-field'));
  });
});

describe('what a card tells the user', () => {
  it('shows a failure to open the drive folder on the card', TEST, async () => {
    const text = 'There is no file or folder at /home/tester/Halvora/G.';
    const { page } = await open({
      storage: GDRIVE,
      authorized: ['gdrive-1'],
      mounts: { G: 'gdrive-1' },
      fail: { 'opener|open_path': text },
    });
    await waitStatus(page, 'gdrive-1', 'connected');
    await card(page, 'gdrive-1').getByRole('button', { name: 'Open in File Manager' }).click();
    await card(page, 'gdrive-1').locator('.status-error', { hasText: text }).waitFor();
    assert.equal((await cardView(page, 'gdrive-1')).status, 'connected');
    await screenshot(page, 'card-open-failed');
  });

  it('adds what to try under a failed sign-in', TEST, async () => {
    const { page } = await open({ storage: GDRIVE, fail: { start_auth: 'Request failed' } });
    await waitStatus(page, 'gdrive-1', 'idle');
    await card(page, 'gdrive-1').getByRole('button', { name: 'Connect Account' }).click();
    await waitStatus(page, 'gdrive-1', 'error');
    assert.deepEqual(await card(page, 'gdrive-1').locator('.status-line p').allInnerTexts(), [
      'Request failed',
      'Check your internet connection and try again, or sign in again in the browser.',
    ]);
    await screenshot(page, 'card-sign-in-failed');
  });

  it('looks again at a connected card when the window is shown, and says when the drive is gone', TEST, async () => {
    const { page } = await open({ storage: GDRIVE, authorized: ['gdrive-1'], mounts: { G: 'gdrive-1' } });
    await waitStatus(page, 'gdrive-1', 'connected');
    const shownAgain = () =>
      page.evaluate(() => {
        window.__core.state.window.visible = false;
        window.__core.emitWindowState();
        window.__core.state.window.visible = true;
        window.__core.emitWindowState();
      });
    await shownAgain();
    await page.waitForFunction(() => window.__core.calls.filter((c) => c.name === 'check_mount').length >= 2);
    assert.equal((await cardView(page, 'gdrive-1')).status, 'connected');
    // The engine ends while the window is hidden.
    await page.evaluate(() => delete window.__core.state.mounts.G);
    await shownAgain();
    await waitStatus(page, 'gdrive-1', 'error');
    assert.deepEqual(await cardView(page, 'gdrive-1'), {
      status: 'error',
      buttons: ['Mount G: Drive', 'Logout'],
      message: 'The drive G: is not mounted any more. Press "Mount G: Drive" to mount it again.',
    });
    assert.equal((await callsOf(page, 'mount_drive')).length, 0);
    await screenshot(page, 'card-stale');
  });

  it('shows a busy button at full colour with a turning ring', TEST, async () => {
    const { page } = await open({ storage: GDRIVE, authorized: ['gdrive-1'], hold: ['mount_drive'] });
    await waitStatus(page, 'gdrive-1', 'mounting');
    const button = card(page, 'gdrive-1').getByRole('button', { name: 'Mounting Drive...' });
    assert.equal(await button.getAttribute('aria-busy'), 'true');
    assert.equal(await button.locator('svg.spinner').count(), 1);
    assert.equal(await button.evaluate((el) => getComputedStyle(el).opacity), '1');
    assert.deepEqual(await contrastProblems(page), []);
    await screenshot(page, 'card-busy');
  });
});

describe('a card for a screen reader, at each display scale', () => {
  for (const scale of [1, 1.25, 1.5]) {
    it(`names every control and speaks each status, in every state of a card, at ${scale * 100} %`, TEST, async () => {
      const { page } = await open(
        {
          storage: {
            ...GDRIVE,
            mega_accounts: JSON.stringify([{ id: 'mega-1', letter: 'M' }]),
            pcloud_accounts: JSON.stringify([{ id: 'pcloud-1', letter: 'P' }]),
          },
          hold: ['check_auth', 'start_auth', 'mount_drive'],
          megaCode: '123456',
        },
        { scale },
      );
      const c = card(page, 'gdrive-1');
      // The status a screen reader hears: the live parts of the card.
      const spoken = () =>
        c.evaluate((el) =>
          Array.from(el.querySelectorAll('[aria-live], [role="status"]'))
            .map((e) => e.innerText.trim())
            .filter(Boolean)
            .join(' | '),
        );
      const look = async (state, expectSpoken) => {
        await waitStatus(page, 'gdrive-1', state);
        const tree = await accessibilityTree(page);
        assert.deepEqual(tree.unnamed, [], `unnamed controls while ${state}`);
        assert.deepEqual(await contrastProblems(page), [], `text below 4.5:1 while ${state}`);
        if (expectSpoken) assert.match(await spoken(), expectSpoken, `what is heard while ${state}`);
        await screenshot(page, `state-${state}-${scale * 100}`);
      };
      await look('checking', /Checking\.\.\./);
      // The auto-mount pass asks too: let every check through from here on.
      await page.evaluate(() => {
        window.__core.stopHolding('check_auth');
        while (window.__core.heldNames().includes('check_auth')) window.__core.release('check_auth');
      });
      await look('idle');
      await c.getByRole('button', { name: 'Connect Account' }).click();
      await look('authenticating', /Authenticating\.\.\./);
      await release(page, 'start_auth');
      await look('mounting', /Mounting Drive\.\.\./);
      await page.evaluate(() => window.__core.stopHolding('mount_drive'));
      await release(page, 'mount_drive');
      await look('connected', /Successfully connected and mounted to G: drive!/);
      await c.getByRole('button', { name: 'Logout' }).click();
      await page.evaluate(() => {
        window.__core.stopHolding('start_auth');
        window.__core.state.fail.start_auth = 'Request failed';
      });
      await c.getByRole('button', { name: 'Connect Account' }).click();
      await look('error', /Request failed/);

      await show(page, 'Mega');
      const mega = card(page, 'mega-1');
      await mega.getByLabel('Email').fill('me@example.com');
      await mega.getByLabel('Password').fill('x');
      await mega.getByRole('button', { name: 'Connect Account' }).click();
      await mega.getByLabel('2FA Verification Code').waitFor();
      const megaTree = await accessibilityTree(page);
      assert.deepEqual(megaTree.unnamed, []);
      for (const name of [
        'textbox: Email',
        'textbox: Password',
        'textbox: 2FA Verification Code',
        'button: Verify 2FA & Connect',
      ])
        assert.ok(megaTree.named.includes(name), `${name} in ${JSON.stringify(megaTree.named)}`);
      assert.match(await mega.locator('[aria-live]').innerText(), /2FA is enabled on this account/);
      assert.deepEqual(await contrastProblems(page), []);
      await screenshot(page, `state-mega-two-factor-${scale * 100}`);

      await show(page, 'pCloud');
      await waitStatus(page, 'pcloud-1', 'idle');
      const pcloudTree = await accessibilityTree(page);
      assert.deepEqual(pcloudTree.unnamed, []);
      assert.ok(pcloudTree.named.includes('combobox: Data Region:'), JSON.stringify(pcloudTree.named));
      await screenshot(page, `state-pcloud-region-${scale * 100}`);
    });
  }
});
