import { describe, expect, it } from 'vitest';
import {
  addAccount,
  allocateLetter,
  changeRegion,
  lettersInUse,
  ListWriter,
  loadList,
  parseList,
  removeAccount,
  renameAccount,
  startNewList,
  type AccountRecord,
} from './accounts';
import { CommandClient } from './commandClient';
import { providerById, PROVIDERS, type ProviderId } from './providers';
import { listCommands, ScriptedCore, settle } from './testing';

/** The core's list files, in memory, and the page's client of them. */
function coreWith(files: Record<string, string> = {}) {
  const map = new Map(Object.entries(files));
  const core = new ScriptedCore(listCommands(map));
  const client = new CommandClient(
    core.invoke,
    () => undefined,
    () => undefined,
  );
  return { files: map, core, client };
}

const NOW = 1765000000000;
const used = (letters: string) => new Set(letters.split(''));
const everyLetter = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';

describe('letter allocation', () => {
  it.each<[ProviderId, string, string]>([
    ['gdrive', '', 'G'],
    ['gdrive', 'G', 'H'],
    ['gdrive', 'GHIJ', 'K'],
    ['gdrive', 'GHIJKLMNOPQRSTUVWXYZ', 'G'],
    ['gdrive', 'ABCDEF', 'G'],
    ['onedrive', 'O', 'P'],
    ['onedrive', 'OPQRSTUVWXYZ', 'O'],
    ['dropbox', '', 'X'],
    ['dropbox', 'X', 'W'],
    ['dropbox', 'XWVUTSRQPONMLKJIHGFED', 'B'],
    ['dropbox', 'XWVUTSRQPONMLKJIHGFEDB', 'A'],
    ['dropbox', 'ABDEFGHIJKLMNOPQRSTUVWX', 'X'],
    ['mega', 'M', 'N'],
    ['mega', 'MNOPQRSTUVWXYZ', 'M'],
    ['pcloud', 'P', 'Q'],
    ['pcloud', 'PQRSTUVWXYZ', 'P'],
    ['yandex', 'Y', 'Z'],
    ['yandex', 'YZ', 'W'],
    ['yandex', 'YZW', 'V'],
    ['yandex', 'YZWVUTSRQPONMLKJIHGFEDB', 'A'],
    ['yandex', 'ABDEFGHIJKLMNOPQRSTUVWYZ', 'Y'],
  ])('%s with %j in use gives %s', (provider, inUse, expected) => {
    expect(allocateLetter(providerById(provider), used(inUse))).toBe(expected);
  });

  it.each(PROVIDERS.map((p) => [p.id, p] as const))('%s never gives out C', (_id, provider) => {
    expect(provider.letterOrder).not.toContain('C');
    const allButC = everyLetter.replace('C', '');
    expect(allocateLetter(provider, used(allButC))).not.toBe('C');
  });

  it('never tries X for Yandex Disk', () => {
    const provider = providerById('yandex');
    expect(provider.letterOrder).not.toContain('X');
    expect(allocateLetter(provider, used('YZWVUTSRQPONMLKJIHGFEDBA'))).toBe('Y');
  });

  it("skips letters of other stored lists when adding, and keeps to the own list's fallback", async () => {
    const { client } = coreWith({
      'gdrive.json': JSON.stringify([{ id: 'gdrive-1', letter: 'G' }]),
      'onedrive.json': JSON.stringify([{ id: 'onedrive-1', letter: 'O' }]),
      'pcloud.json': JSON.stringify([{ id: 'pcloud-1', letter: 'P' }]),
      'mega.json': '{ not json',
    });
    const onedrive = providerById('onedrive');
    const records = await loadList(client, onedrive);
    if (records.state !== 'readable') throw new Error('list unreadable');
    const added = addAccount(records.records, onedrive, await lettersInUse(client), NOW);
    // O is its own, P is pCloud's: the second OneDrive account gets Q.
    expect(added[1]).toEqual({ id: `onedrive-${NOW}`, letter: 'Q' });
  });

  it('counts a list that is not stored yet as holding its default letter (a fresh profile)', async () => {
    // OneDrive is shown and gets a second account before pCloud was ever shown.
    const { client } = coreWith();
    const onedrive = providerById('onedrive');
    const records = await loadList(client, onedrive);
    if (records.state !== 'readable') throw new Error('list unreadable');
    const added = addAccount(records.records, onedrive, await lettersInUse(client), NOW);
    await client.saveAccounts('onedrive', added);
    expect(added.map((r) => r.letter)).toEqual(['O', 'Q']);
    const pcloud = await loadList(client, providerById('pcloud'));
    expect(pcloud).toEqual({ state: 'readable', records: [{ id: 'pcloud-1', letter: 'P' }] });
    expect([...(await lettersInUse(coreWith().client))].sort()).toEqual(['G', 'M', 'O', 'P', 'X', 'Y']);
  });

  it("falls back to the provider's letter when every letter is used somewhere", () => {
    const pcloud = providerById('pcloud');
    const added = addAccount([{ id: 'pcloud-1', letter: 'P' }], pcloud, used(everyLetter), NOW);
    expect(added[1]).toEqual({ id: `pcloud-us-${NOW}`, letter: 'P', region: 'us' });
  });
});

describe('account records', () => {
  it.each<[ProviderId, string]>([
    ['gdrive', `gdrive-${NOW}`],
    ['onedrive', `onedrive-${NOW}`],
    ['dropbox', `dropbox-${NOW}`],
    ['mega', `mega-${NOW}`],
    ['pcloud', `pcloud-us-${NOW}`],
    ['yandex', `yandex-${NOW}`],
  ])('an added %s account is named %s', (provider, id) => {
    const records = addAccount([], providerById(provider), new Set(), NOW);
    expect(records[0].id).toBe(id);
    expect(records[0].customName).toBeUndefined();
  });

  // Only a provider with data regions gives its accounts one, the default, which the card can change.
  it.each<[ProviderId, string | undefined, string[]]>([
    ['gdrive', undefined, []],
    ['onedrive', undefined, []],
    ['dropbox', undefined, []],
    ['mega', undefined, []],
    ['pcloud', 'us', ['us', 'eu']],
    ['yandex', undefined, []],
  ])('an added %s account is in the region %s', (provider, region, choices) => {
    const row = providerById(provider);
    expect((row.regions ?? []).map((r) => r.value)).toEqual(choices);
    const [record] = addAccount([], row, new Set(), NOW);
    expect(record.region).toBe(region);
    if (region) expect(changeRegion([record], record.id, 'eu', NOW)[0].id).toBe(`${provider}-eu-${NOW}`);
  });

  it('gives two accounts added in the same millisecond ids of their own', () => {
    const gdrive = providerById('gdrive');
    const once = addAccount([], gdrive, new Set(), NOW);
    const twice = addAccount(once, gdrive, new Set(), NOW);
    expect(new Set(twice.map((r) => r.id)).size).toBe(2);
  });

  it("changes a pCloud record's region and id, and nothing else", () => {
    const records: AccountRecord[] = [
      { id: 'pcloud-1', letter: 'P', customName: 'Photos' },
      { id: 'pcloud-us-5', letter: 'Q', region: 'us' },
    ];
    const changed = changeRegion(records, 'pcloud-1', 'eu', NOW);
    expect(changed).toEqual([
      { id: `pcloud-eu-${NOW}`, letter: 'P', customName: 'Photos', region: 'eu' },
      { id: 'pcloud-us-5', letter: 'Q', region: 'us' },
    ]);
  });

  it('renames to an empty text, and removes by id only', () => {
    const records: AccountRecord[] = [
      { id: 'gdrive-1', letter: 'G', customName: 'Work' },
      { id: 'gdrive-2', letter: 'H' },
    ];
    expect(renameAccount(records, 'gdrive-1', '')[0]).toEqual({ id: 'gdrive-1', letter: 'G', customName: '' });
    expect(removeAccount(records, 'gdrive-1')).toEqual([{ id: 'gdrive-2', letter: 'H' }]);
  });
});

describe('stored lists', () => {
  it.each(PROVIDERS.map((p) => [p.id, p] as const))("stores %s's default list when it has none", async (id, p) => {
    const { client, files } = coreWith();
    const list = await loadList(client, p);
    const expected = [{ id: `${id}-1`, letter: p.fallbackLetter }];
    expect(list).toEqual({ state: 'readable', records: expected });
    expect(JSON.parse(files.get(`${id}.json`)!)).toEqual(expected);
  });

  it('keeps an empty list empty', async () => {
    const { client, files } = coreWith({ 'gdrive.json': '[]' });
    expect(await loadList(client, providerById('gdrive'))).toEqual({ state: 'readable', records: [] });
    expect(files.get('gdrive.json')).toBe('[]');
  });

  it('round-trips records with keys it does not know', async () => {
    const records: AccountRecord[] = [
      { id: 'pcloud-eu-7', letter: 'P', region: 'eu', customName: '', addedBy: { tool: 'x' } },
      { id: 'pcloud-1', letter: 'Q' },
    ];
    const { client, files } = coreWith({ 'pcloud.json': JSON.stringify(records) });
    const list = await loadList(client, providerById('pcloud'));
    expect(list).toEqual({ state: 'readable', records });
    await client.saveAccounts('pcloud', records);
    expect(JSON.parse(files.get('pcloud.json')!)).toEqual(records);
  });

  it.each([
    ['text that is not JSON', '[{"id":'],
    ['an object', '{"id":"gdrive-1","letter":"G"}'],
    ['a string', '"gdrive-1"'],
    ['null', 'null'],
    ['an element that is not an object', '[{"id":"gdrive-1","letter":"G"}, 5]'],
    ['an element without an id', '[{"id":"gdrive-1","letter":"G"}, {"letter":"H"}]'],
    ['an id that is not a string', '[{"id":7,"letter":"G"}]'],
    ['a lower-case letter', '[{"id":"gdrive-1","letter":"g"}]'],
    ['a letter with a colon', '[{"id":"gdrive-1","letter":"G:"}]'],
    ['no letter', '[{"id":"gdrive-1"}]'],
  ])('finds %s unreadable and leaves it stored as it was', async (_label, raw) => {
    const { client, files, core } = coreWith({ 'gdrive.json': raw });
    expect(parseList(raw)).toBeNull();
    expect(await loadList(client, providerById('gdrive'))).toEqual({ state: 'unreadable' });
    expect(files.get('gdrive.json')).toBe(raw);
    expect(core.names()).not.toContain('save_accounts');
    // The unreadable list gives no letters; the lists not stored yet give their default ones.
    expect([...(await lettersInUse(client))].sort()).toEqual(['M', 'O', 'P', 'X', 'Y']);
  });

  it('keeps an unreadable list aside when a new list is started, every earlier copy too', async () => {
    const { client, files } = coreWith();
    for (const raw of ['first', 'second']) {
      files.set('dropbox.json', raw);
      expect(await startNewList(client, providerById('dropbox'))).toEqual({
        state: 'readable',
        records: [{ id: 'dropbox-1', letter: 'X' }],
      });
    }
    expect(files.get('dropbox.unreadable.json')).toBe('first');
    expect(files.get('dropbox.unreadable_2.json')).toBe('second');
    expect(JSON.parse(files.get('dropbox.json')!)).toEqual([{ id: 'dropbox-1', letter: 'X' }]);
  });

  it('never replaces a list that turned out readable when a new list is asked for', async () => {
    const records = [{ id: 'dropbox-7', letter: 'W' }];
    const { client, files } = coreWith({ 'dropbox.json': JSON.stringify(records) });
    expect(await startNewList(client, providerById('dropbox'))).toEqual({ state: 'readable', records });
    expect(JSON.parse(files.get('dropbox.json')!)).toEqual(records);
  });

  it('shows a list the core cannot read at all as unreadable, and writes nothing', async () => {
    const { client, core } = coreWith();
    core.set('get_accounts', { fail: 'Could not read the list: Permission denied (os error 13)' });
    await expect(loadList(client, providerById('gdrive'))).rejects.toThrow('Permission denied');
    expect(core.names()).not.toContain('save_accounts');
  });

  it("stores a panel's changes in the order they were made, one after another", async () => {
    const { client, core, files } = coreWith();
    core.hold('save_accounts');
    const writer = new ListWriter(client, 'gdrive', () => undefined);
    void writer.save([{ id: 'gdrive-1', letter: 'G' }]);
    void writer.save([{ id: 'gdrive-2', letter: 'H' }]);
    await settle();
    // The second save waits for the first one's answer.
    expect(core.names().filter((n) => n === 'save_accounts')).toHaveLength(1);
    core.release('save_accounts');
    await writer.settled();
    expect(core.calls.filter((c) => c.name === 'save_accounts').map((c) => c.args.records)).toEqual([
      [{ id: 'gdrive-1', letter: 'G' }],
      [{ id: 'gdrive-2', letter: 'H' }],
    ]);
    expect(JSON.parse(files.get('gdrive.json')!)).toEqual([{ id: 'gdrive-2', letter: 'H' }]);
  });
});
