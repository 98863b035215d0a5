import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, card, dashboardSessions, screenshot, showProvider } from './harness.mjs';

const TEST = { timeout: 90_000 };
const open = dashboardSessions();

const show = showProvider;
const stored = async (page, key) => JSON.parse(await page.evaluate((k) => localStorage.getItem(k), key));
const storedRaw = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const json = (value) => JSON.stringify(value);

describe('the account lists', () => {
  it("writes each provider's default list the first time it is shown, and no other", TEST, async () => {
    const { page } = await open();
    await card(page, 'gdrive-1').waitFor();
    assert.deepEqual(await stored(page, 'gdrive_accounts'), [{ id: 'gdrive-1', letter: 'G' }]);
    assert.equal(await storedRaw(page, 'yandex_accounts'), null);
    await show(page, 'Yandex Disk');
    await card(page, 'yandex-1').waitFor();
    assert.deepEqual(await stored(page, 'yandex_accounts'), [{ id: 'yandex-1', letter: 'Y' }]);
    assert.equal(await storedRaw(page, 'dropbox_accounts'), null);
  });

  for (const [provider, lists, expected] of [
    ['Google Drive', { gdrive_accounts: json([{ id: 'gdrive-1', letter: 'G' }]) }, ['G', 'H', 'I']],
    ['Dropbox', { dropbox_accounts: json([{ id: 'dropbox-1', letter: 'X' }]) }, ['X', 'W', 'V']],
    ['Yandex Disk', { yandex_accounts: json([{ id: 'yandex-1', letter: 'Y' }]) }, ['Y', 'Z', 'W']],
    [
      'OneDrive',
      {
        onedrive_accounts: json([{ id: 'onedrive-1', letter: 'O' }]),
        pcloud_accounts: json([{ id: 'pcloud-1', letter: 'P' }]),
      },
      ['O', 'Q', 'R'],
    ],
    [
      'pCloud',
      {
        pcloud_accounts: json([{ id: 'pcloud-1', letter: 'P' }]),
        gdrive_accounts: json([{ id: 'gdrive-1', letter: 'Q' }]),
        mega_accounts: '[',
      },
      ['P', 'R', 'S'],
    ],
  ]) {
    it(`adds ${provider} accounts on the next free letters`, TEST, async () => {
      const { page } = await open({ storage: lists });
      await show(page, provider);
      const key = Object.keys(lists)[0];
      const add = page.getByRole('button', { name: `Add Another ${provider} Account` });
      await add.click();
      await add.click();
      await page.locator('section.card').nth(2).waitFor();
      const records = await stored(page, key);
      assert.deepEqual(
        records.map((r) => r.letter),
        expected,
      );
      assert.equal(new Set(records.map((r) => r.id)).size, 3);
      const prefix = provider === 'pCloud' ? 'pcloud-us-' : `${key.replace('_accounts', '')}-`;
      for (const r of records.slice(1)) assert.match(r.id, new RegExp(`^${prefix}\\d{13}$`));
      const titles = await page.locator('.card-title').allInnerTexts();
      assert.deepEqual(
        titles,
        expected.map((l) => `Account (${l}:)`),
      );
      for (const [name, raw] of Object.entries(lists)) if (name !== key) assert.equal(await storedRaw(page, name), raw);
    });
  }

  it('removes an account from the list only', TEST, async () => {
    const { page } = await open({
      storage: {
        gdrive_accounts: json([
          { id: 'gdrive-1', letter: 'G' },
          { id: 'gdrive-2', letter: 'H', note: 'kept' },
        ]),
      },
    });
    await card(page, 'gdrive-1').and(page.locator('[data-status="idle"]')).waitFor();
    await screenshot(page, 'list-two-accounts');
    await card(page, 'gdrive-1').getByRole('button', { name: 'Remove account (G:)' }).click();
    await card(page, 'gdrive-1').waitFor({ state: 'detached' });
    assert.deepEqual(await stored(page, 'gdrive_accounts'), [{ id: 'gdrive-2', letter: 'H', note: 'kept' }]);
    assert.deepEqual(
      (await callsOf(page)).filter((c) => /unmount|logout/.test(c.name)),
      [],
    );
  });

  it('shows an empty list as the introduction and the add button only', TEST, async () => {
    const { page } = await open({ storage: { gdrive_accounts: '[]' } });
    await page.getByRole('button', { name: 'Add Another Google Drive Account' }).waitFor();
    assert.equal(await page.locator('section.card').count(), 0);
    assert.equal(await storedRaw(page, 'gdrive_accounts'), '[]');
  });

  for (const [label, raw] of [
    ['text that is not JSON', '[{"id": "gdrive-1", "letter": "G"'],
    ['a record without a letter', '[{"id":"gdrive-1","letter":"G"},{"id":"gdrive-2"}]'],
    ['an object', '{"accounts": []}'],
  ]) {
    it(`never overwrites a stored list that is ${label}`, TEST, async () => {
      const { page } = await open({ storage: { gdrive_accounts: raw }, authorized: ['gdrive-1'] });
      await page.getByText('Halvora could not read the saved list of Google Drive accounts.').waitFor();
      // The user's words: nothing of how the page keeps its lists.
      assert.doesNotMatch(await page.locator('.unreadable').innerText(), /_accounts|storage/);
      assert.equal(await page.locator('section.card').count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Add Another Google Drive Account' }).count(), 0);
      await screenshot(page, 'list-unreadable');
      await show(page, 'Dropbox');
      await show(page, 'Google Drive');
      assert.equal(await storedRaw(page, 'gdrive_accounts'), raw);
      assert.equal((await callsOf(page, 'mount_drive')).length, 0);

      await page.getByRole('button', { name: 'Start a New List' }).click();
      await card(page, 'gdrive-1').waitFor();
      assert.equal(await storedRaw(page, 'gdrive_accounts_unreadable'), raw);
      assert.deepEqual(await stored(page, 'gdrive_accounts'), [{ id: 'gdrive-1', letter: 'G' }]);
      await page.getByRole('button', { name: 'Add Another Google Drive Account' }).waitFor();
    });
  }

  it('keeps every copy when a new list is started more than once', TEST, async () => {
    const { page } = await open({ storage: { gdrive_accounts: 'first' } });
    await page.getByRole('button', { name: 'Start a New List' }).click();
    await card(page, 'gdrive-1').waitFor();
    await page.evaluate(() => localStorage.setItem('gdrive_accounts', 'second'));
    await show(page, 'Dropbox');
    await show(page, 'Google Drive');
    await page.getByRole('button', { name: 'Start a New List' }).click();
    await card(page, 'gdrive-1').waitFor();
    assert.equal(await storedRaw(page, 'gdrive_accounts_unreadable'), 'first');
    assert.equal(await storedRaw(page, 'gdrive_accounts_unreadable_2'), 'second');
  });

  it('gives an added account no letter of a list not shown yet (a fresh profile)', TEST, async () => {
    const { page } = await open();
    await show(page, 'OneDrive');
    await page.getByRole('button', { name: 'Add Another OneDrive Account' }).click();
    await page.locator('section.card').nth(1).waitFor();
    await show(page, 'pCloud');
    await card(page, 'pcloud-1').waitFor();
    const letters = async (key) => (await stored(page, key)).map((r) => r.letter);
    assert.deepEqual(await letters('onedrive_accounts'), ['O', 'Q']);
    assert.deepEqual(await letters('pcloud_accounts'), ['P']);
    await show(page, 'OneDrive');
    await page.locator('section.card').nth(1).waitFor();
    await screenshot(page, 'fresh-profile-onedrive');
    await show(page, 'pCloud');
    await screenshot(page, 'fresh-profile-pcloud');
  });
});

describe('the start-up work', () => {
  it('is left to the core: nothing asks for a list that is not shown, nor touches start at login', TEST, async () => {
    const storage = {
      onedrive_accounts: json([{ id: 'onedrive-1', letter: 'O', customName: 'Office' }]),
      gdrive_accounts: json([{ id: 'gdrive-1', letter: 'G' }]),
    };
    // OneDrive's account is authorized and its drive missing: only a pass would mount it.
    const { page } = await open({ storage, authorized: ['onedrive-1'] });
    await card(page, 'gdrive-1').and(page.locator('[data-status="idle"]')).waitFor();
    const calls = await callsOf(page);
    assert.deepEqual(
      calls.filter((c) => c.args?.provider === 'onedrive-1' || c.name === 'mount_drive'),
      [],
    );
    assert.ok(!calls.some((c) => c.name === 'autostart|enable'));
  });
});

describe('at other display scales', () => {
  for (const scale of [1.25, 1.5]) {
    it(`stays readable at ${scale * 100} %`, TEST, async () => {
      const { page } = await open(
        {
          storage: {
            gdrive_accounts: json([
              { id: 'gdrive-1', letter: 'G', customName: 'Work' },
              { id: 'gdrive-2', letter: 'H' },
            ]),
          },
          authorized: ['gdrive-1'],
          mounts: { G: 'gdrive-1' },
        },
        { scale },
      );
      await card(page, 'gdrive-1').and(page.locator('[data-status="connected"]')).waitFor();
      await card(page, 'gdrive-2').and(page.locator('[data-status="idle"]')).waitFor();
      await screenshot(page, `dashboard-${scale * 100}`);
      // Nothing in a card spills out of it.
      const overflow = await page.evaluate(() =>
        Array.from(document.querySelectorAll('section.card')).some((c) => c.scrollWidth > c.clientWidth),
      );
      assert.equal(overflow, false);
      await show(page, 'Mega');
      await screenshot(page, `mega-${scale * 100}`);
    });
  }
});
