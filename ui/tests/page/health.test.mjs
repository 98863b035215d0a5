import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, card, coreState, dashboardSessions, waitForCall } from './harness.mjs';

const TEST = { timeout: 60_000 };
const open = dashboardSessions();
const GDRIVE = { gdrive_accounts: JSON.stringify([{ id: 'gdrive-1', letter: 'G' }]) };

const driveState = (page, state, detail = '') =>
  page.evaluate(
    ([s, d]) =>
      window.dispatchEvent(
        new CustomEvent('halvora-event', {
          detail: { event: 'drive-state', payload: { provider: 'gdrive-1', letter: 'G', state: s, detail: d } },
        }),
      ),
    [state, detail],
  );

describe('drive health on a card', () => {
  it('shows what waits to upload, and asks before an unmount or a logout cuts it short', TEST, async () => {
    const { page } = await open({
      storage: GDRIVE,
      authorized: ['gdrive-1'],
      mounts: { G: 'gdrive-1' },
      pending: { 'gdrive-1': 3 },
    });
    const c = card(page, 'gdrive-1');
    await c.getByText('3 files waiting to upload (4.5 KB)').waitFor();

    await c.getByRole('button', { name: 'Unmount' }).click();
    const dialog = page.getByRole('dialog');
    await dialog
      .getByText(
        '3 files of this drive are still uploading. Unmount now and they will upload the next time it is mounted.',
      )
      .waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await callsOf(page, 'unmount_drive'), []);

    await c.getByRole('button', { name: 'Logout' }).click();
    await dialog.getByText('/home/tester/Halvora/Unsent/gdrive-1').waitFor();
    await dialog.getByRole('button', { name: 'Logout' }).click();
    await waitForCall(page, 'logout', { provider: 'gdrive-1' });
    assert.deepEqual((await coreState(page)).authorized, []);
  });

  it('unmounts without asking when nothing waits', TEST, async () => {
    const { page } = await open({ storage: GDRIVE, authorized: ['gdrive-1'], mounts: { G: 'gdrive-1' } });
    await card(page, 'gdrive-1').getByRole('button', { name: 'Unmount' }).click();
    await waitForCall(page, 'unmount_drive', { provider: 'gdrive-1' });
    assert.equal(await page.getByRole('dialog').count(), 0);
  });

  it('follows the drive: reconnecting, given up, sign-in expired and signed in again', TEST, async () => {
    const { page } = await open({ storage: GDRIVE, authorized: ['gdrive-1'], mounts: { G: 'gdrive-1' } });
    const c = card(page, 'gdrive-1');
    await c.getByRole('button', { name: 'Unmount' }).waitFor();
    await waitForCall(page, 'event|listen', { event: 'drive-state' });

    await driveState(page, 'restarting');
    await c.getByText('G: drive stopped responding. Reconnecting...').waitFor();
    await driveState(page, 'dead', 'It could not be mounted again after 8 attempts.');
    await c.getByText('G: drive stopped working and could not be mounted again. It could not be mounted').waitFor();
    await c.getByRole('button', { name: 'Mount G: Drive' }).waitFor();

    await driveState(page, 'needs-sign-in');
    await c.getByText('Your sign-in to Google Drive has expired.').waitFor();
    await c.getByRole('button', { name: 'Sign in again' }).click();
    await waitForCall(page, 'sign_in_again', { provider: 'gdrive-1', letter: 'G' });
    await c.getByText('Successfully connected and mounted to G: drive!').waitFor();
  });
});
