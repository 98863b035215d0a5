import assert from 'node:assert/strict';
import { copyFile, mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { artifacts, callsOf, card, coreState, dashboardSessions, screenshot, waitForCall } from './harness.mjs';

const TEST = { timeout: 60_000 };
const open = dashboardSessions();
const GDRIVE = { gdrive_accounts: JSON.stringify([{ id: 'gdrive-1', letter: 'G' }]) };
// The pictures the package's description and the README show.
const pictures = resolve(dirname(fileURLToPath(import.meta.url)), '../../../dist/linux/screenshots');

const idle = {
  available: true,
  old: false,
  uploads: { files: 0, bytes: 0, total: 0, speed: 0, secondsLeft: null },
  downloads: [],
  queued: 0,
  erroredFiles: 0,
  failingFile: '',
  outOfSpace: false,
};

const transfers = (page, status) =>
  page.evaluate(
    (s) =>
      window.dispatchEvent(
        new CustomEvent('halvora-event', {
          detail: { event: 'transfer-status', payload: { provider: 'gdrive-1', status: s } },
        }),
      ),
    status,
  );

async function picture(page, name, locator) {
  await screenshot(page, name);
  await mkdir(pictures, { recursive: true });
  await locator.screenshot({ path: join(artifacts, `${name}-only.png`) });
  await copyFile(join(artifacts, `${name}-only.png`), join(pictures, `${name}.png`));
}

describe('transfers on a card', () => {
  it('shows uploads and downloads with a bar, failures, and the pending line when nothing moves', TEST, async () => {
    const { page } = await open({
      storage: GDRIVE,
      authorized: ['gdrive-1'],
      mounts: { G: 'gdrive-1' },
      pending: { 'gdrive-1': 3 },
    });
    const c = card(page, 'gdrive-1');
    await c.getByText('3 files waiting to upload (4.5 KB)').waitFor();
    await waitForCall(page, 'event|listen', { event: 'transfer-status' });

    await transfers(page, {
      ...idle,
      uploads: { files: 2, bytes: 45e6, total: 120e6, speed: 2.1e6, secondsLeft: 35 },
      queued: 1,
    });
    await c.getByText('Uploading 3 files: 45 MB of 120 MB, 2.1 MB/s, about 35 s left').waitFor();
    assert.equal(await c.getByText('3 files waiting to upload').count(), 0);
    assert.equal(await c.locator('progress.transfer-bar').getAttribute('value'), '37.5');
    await picture(page, 'card-uploading', c);

    await transfers(page, { ...idle, downloads: [{ name: 'report.pdf', percentage: 40 }] });
    await c.getByText('Downloading report.pdf: 40 %').waitFor();
    await picture(page, 'card-downloading', c);

    // Old figures stay, marked; failures show beside the pending line.
    await transfers(page, { ...idle, old: true, downloads: [{ name: 'report.pdf', percentage: 40 }] });
    await c.getByText('Not updated: the drive does not answer.').waitFor();
    await transfers(page, { ...idle, erroredFiles: 2, failingFile: 'report.pdf' });
    await c
      .getByText(
        '2 uploads keep failing, among them report.pdf. Halvora keeps trying; check the connection and the space left in the cloud.',
      )
      .waitFor();
    await c.getByText('3 files waiting to upload (4.5 KB)').waitFor();
    await picture(page, 'card-failing', c);

    // Another drive's figures are not this card's; a drive that cannot say shows the pending line.
    await page.evaluate(() =>
      window.dispatchEvent(
        new CustomEvent('halvora-event', {
          detail: {
            event: 'transfer-status',
            payload: { provider: 'gdrive-2', status: { available: true, downloads: [{ name: 'x', percentage: 1 }] } },
          },
        }),
      ),
    );
    await transfers(page, { available: false, old: false });
    await c.getByText('3 files waiting to upload (4.5 KB)').waitFor();
    assert.equal(await c.locator('.transfers, .transfer-failing').count(), 0);
  });
});

describe('the Settings dialog', () => {
  it('keeps the speed limits, each off by default, and refuses a bad value', TEST, async () => {
    const { page } = await open({ limits: { download: 8 } });
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    const dialog = page.getByRole('dialog');
    const upload = dialog.getByRole('checkbox', { name: 'Limit upload speed' });
    const download = dialog.getByRole('checkbox', { name: 'Limit download speed' });
    await waitForCall(page, 'get_transfer_limits');
    assert.equal(await upload.isChecked(), false);
    assert.equal(await dialog.getByLabel('Limit upload speed (MB/s)').isDisabled(), true);
    assert.equal(await download.isChecked(), true);
    assert.equal(await dialog.getByLabel('Limit download speed (MB/s)').inputValue(), '8');

    await upload.check();
    await dialog.getByLabel('Limit upload speed (MB/s)').fill('fast');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog
      .getByText(
        'The upload limit must be a number of MB/s above 0 and at most 100000, such as 2.5. Correct it, or turn the limit off.',
      )
      .waitFor();
    assert.deepEqual(await callsOf(page, 'set_transfer_limits'), []);
    await picture(page, 'settings', dialog);
    await dialog.getByLabel('Limit upload speed (MB/s)').fill('2,5');
    assert.equal(await dialog.getByRole('alert').count(), 0);

    await download.uncheck();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual((await coreState(page)).limits, { upload: 2.5, download: null });
  });

  it("shows the core's refusal and stays open", TEST, async () => {
    const refusal = 'The settings file cannot be written.';
    const { page } = await open({ fail: { set_transfer_limits: refusal } });
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    const dialog = page.getByRole('dialog');
    await waitForCall(page, 'get_transfer_limits');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByText(refusal).waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  });
});
