import { describe, expect, it } from 'vitest';
import { CommandClient } from './commandClient';
import { handOver, handOverIfAsked, unreadableCopyKeys } from './handOver';
import { listCommands, MemoryStorage, ScriptedCore } from './testing';

/** The core's list files in memory, the page's storage, and what each call did. */
function setUp(storage: Record<string, string>, files: Record<string, string> = {}) {
  const map = new Map(Object.entries(files));
  const core = new ScriptedCore(listCommands(map));
  const errors: string[] = [];
  const client = new CommandClient(
    core.invoke,
    () => undefined,
    () => undefined,
  );
  const page = new MemoryStorage(storage);
  const before = new Map(page.values);
  return { files: map, core, client, page, before, errors, log: (label: string) => errors.push(label) };
}

const json = (value: unknown) => JSON.stringify(value);

describe('the hand-over of the page’s own lists', () => {
  it('moves readable lists as records, unusable ones and every copy raw, then finishes', async () => {
    const { files, client, page, before, log } = setUp({
      gdrive_accounts: json([{ id: 'gdrive-1', letter: 'G', customName: 'Work', colour: 'red' }]),
      // The page took any text for an id; the core does not.
      onedrive_accounts: json([{ id: 'onedrive 1', letter: 'O' }]),
      mega_accounts: 'not json',
      mega_accounts_unreadable: 'older',
      mega_accounts_unreadable_3: 'newest',
      mega_accounts_unreadable_2: 'newer',
      dropbox_accounts_unreadable: 'a copy without a list',
      unrelated: 'left alone',
    });
    expect(await handOver(page, client, log)).toBe(true);
    expect(JSON.parse(files.get('gdrive.json')!)).toEqual([
      { id: 'gdrive-1', letter: 'G', customName: 'Work', colour: 'red' },
    ]);
    expect(files.get('onedrive.json')).toBe(json([{ id: 'onedrive 1', letter: 'O' }]));
    expect(files.get('mega.json')).toBe('not json');
    expect(files.get('mega.unreadable.json')).toBe('older');
    expect(files.get('mega.unreadable_2.json')).toBe('newer');
    expect(files.get('mega.unreadable_3.json')).toBe('newest');
    // A copy without its list is kept as a copy; the list is the default one the page showed.
    expect(JSON.parse(files.get('dropbox.json')!)).toEqual([{ id: 'dropbox-1', letter: 'X' }]);
    expect(files.get('dropbox.unreadable.json')).toBe('a copy without a list');
    expect(files.has('pcloud.json')).toBe(false);
    expect(files.has('.handed-over')).toBe(true);
    // The page's storage is never changed.
    expect(page.values).toEqual(before);
  });

  it('hands over again without keeping anything twice', async () => {
    const { files, client, page, log } = setUp({
      yandex_accounts: '[',
      yandex_accounts_unreadable: 'copy',
      gdrive_accounts: json([{ id: 'gdrive-1', letter: 'G' }]),
    });
    expect(await handOver(page, client, log)).toBe(true);
    const once = new Map(files);
    files.delete('.handed-over');
    expect(await handOver(page, client, log)).toBe(true);
    expect(files).toEqual(once);
  });

  it('does not finish when a list could not be handed over, and goes on with the others', async () => {
    const { files, core, client, page, errors, log } = setUp({
      gdrive_accounts: json([{ id: 'gdrive-1', letter: 'G' }]),
      mega_accounts: 'broken',
    });
    const answer = listCommands(files).save_accounts;
    core.set('save_accounts', (args) =>
      args.kind === 'gdrive' ? { fail: 'The account lists are being written by another program' } : answer(args),
    );
    expect(await handOver(page, client, log)).toBe(false);
    expect(files.get('mega.json')).toBe('broken');
    expect(files.has('.handed-over')).toBe(false);
    expect(core.names()).not.toContain('finish_hand_over');
    expect(errors.some((e) => e.startsWith('Could not hand over gdrive_accounts'))).toBe(true);
  });

  it('runs only when the desktop asks for it; an unknown question counts as no', async () => {
    for (const reply of [false, { fail: 'Command app|hand-over not allowed by ACL' }]) {
      const { core, client, page } = setUp({ gdrive_accounts: json([{ id: 'gdrive-1', letter: 'G' }]) });
      core.set('app|hand-over', reply);
      await handOverIfAsked(client, page, () => undefined);
      expect(core.names()).toEqual(['app|hand-over']);
    }
    const { core, client, page, files } = setUp({ gdrive_accounts: json([{ id: 'gdrive-1', letter: 'G' }]) });
    core.set('app|hand-over', true);
    await handOverIfAsked(client, page, () => undefined);
    expect(files.has('gdrive.json')).toBe(true);
    expect(files.has('.handed-over')).toBe(true);
  });

  it('finds the numbered copies of a provider only', () => {
    const page = new MemoryStorage({
      gdrive_accounts_unreadable_10: 'j',
      gdrive_accounts_unreadable_2: 'b',
      gdrive_accounts_unreadable: 'a',
      gdrive_accounts_unreadable_x: 'no',
      xgdrive_accounts_unreadable: 'no',
      onedrive_accounts_unreadable: 'no',
    });
    expect(unreadableCopyKeys(page, 'gdrive')).toEqual([
      'gdrive_accounts_unreadable',
      'gdrive_accounts_unreadable_2',
      'gdrive_accounts_unreadable_10',
    ]);
  });
});
