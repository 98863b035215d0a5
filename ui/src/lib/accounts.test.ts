import { describe, expect, it } from 'vitest';
import {
  addAccount,
  allocateLetter,
  changeRegion,
  lettersInUse,
  loadList,
  parseList,
  readList,
  removeAccount,
  renameAccount,
  startNewList,
  writeList,
  type AccountRecord,
} from './accounts';
import { providerById, PROVIDERS, type ProviderId } from './providers';
import { MemoryStorage } from './testing';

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

  it("skips letters of other stored lists when adding, and keeps to the own list's fallback", () => {
    const storage = new MemoryStorage({
      gdrive_accounts: JSON.stringify([{ id: 'gdrive-1', letter: 'G' }]),
      onedrive_accounts: JSON.stringify([{ id: 'onedrive-1', letter: 'O' }]),
      pcloud_accounts: JSON.stringify([{ id: 'pcloud-1', letter: 'P' }]),
      mega_accounts: '{ not json',
    });
    const onedrive = providerById('onedrive');
    const records = loadList(storage, onedrive);
    if (records.state !== 'readable') throw new Error('list unreadable');
    const added = addAccount(records.records, onedrive, lettersInUse(storage), NOW);
    // O is its own, P is pCloud's: the second OneDrive account gets Q.
    expect(added[1]).toEqual({ id: `onedrive-${NOW}`, letter: 'Q' });
  });

  it('counts a list that is not stored yet as holding its default letter (a fresh profile)', () => {
    // OneDrive is shown and gets a second account before pCloud was ever shown.
    const storage = new MemoryStorage();
    const onedrive = providerById('onedrive');
    const records = loadList(storage, onedrive);
    if (records.state !== 'readable') throw new Error('list unreadable');
    const added = addAccount(records.records, onedrive, lettersInUse(storage), NOW);
    writeList(storage, 'onedrive', added);
    expect(added.map((r) => r.letter)).toEqual(['O', 'Q']);
    const pcloud = loadList(storage, providerById('pcloud'));
    expect(pcloud).toEqual({ state: 'readable', records: [{ id: 'pcloud-1', letter: 'P' }] });
    expect([...lettersInUse(new MemoryStorage())].sort()).toEqual(['G', 'M', 'O', 'P', 'X', 'Y']);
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
  it.each(PROVIDERS.map((p) => [p.id, p] as const))("writes %s's default list when its key is missing", (id, p) => {
    const storage = new MemoryStorage();
    const list = loadList(storage, p);
    const expected = [{ id: `${id}-1`, letter: p.fallbackLetter }];
    expect(list).toEqual({ state: 'readable', records: expected });
    expect(JSON.parse(storage.getItem(`${id}_accounts`)!)).toEqual(expected);
  });

  it('keeps an empty list empty', () => {
    const storage = new MemoryStorage({ gdrive_accounts: '[]' });
    expect(loadList(storage, providerById('gdrive'))).toEqual({ state: 'readable', records: [] });
    expect(storage.getItem('gdrive_accounts')).toBe('[]');
  });

  it('round-trips records with keys it does not know', () => {
    const records = [
      { id: 'pcloud-eu-7', letter: 'P', region: 'eu', customName: '', addedBy: { tool: 'x' } },
      { id: 'pcloud-1', letter: 'Q' },
    ];
    const storage = new MemoryStorage({ pcloud_accounts: JSON.stringify(records) });
    const list = loadList(storage, providerById('pcloud'));
    expect(list).toEqual({ state: 'readable', records });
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
  ])('finds %s unreadable and leaves it stored as it was', (_label, raw) => {
    const storage = new MemoryStorage({ gdrive_accounts: raw });
    expect(parseList(raw)).toBeNull();
    expect(loadList(storage, providerById('gdrive'))).toEqual({ state: 'unreadable', raw });
    expect(storage.getItem('gdrive_accounts')).toBe(raw);
    // The unreadable list gives no letters; the lists not stored yet give their default ones.
    expect([...lettersInUse(storage)].sort()).toEqual(['M', 'O', 'P', 'X', 'Y']);
  });

  it('keeps an unreadable list under its own key when a new list is started', () => {
    const raw = '{"broken": true}';
    const storage = new MemoryStorage({ dropbox_accounts: raw });
    const records = startNewList(storage, providerById('dropbox'));
    expect(records).toEqual([{ id: 'dropbox-1', letter: 'X' }]);
    expect(storage.getItem('dropbox_accounts_unreadable')).toBe(raw);
    expect(readList(storage, 'dropbox')).toEqual({ state: 'readable', records });
  });

  it('keeps every earlier copy when a new list is started again', () => {
    const storage = new MemoryStorage();
    for (const raw of ['first', 'second', 'third']) {
      storage.setItem('dropbox_accounts', raw);
      startNewList(storage, providerById('dropbox'));
    }
    expect(storage.getItem('dropbox_accounts_unreadable')).toBe('first');
    expect(storage.getItem('dropbox_accounts_unreadable_2')).toBe('second');
    expect(storage.getItem('dropbox_accounts_unreadable_3')).toBe('third');
  });
});
