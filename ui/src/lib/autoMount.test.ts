import { describe, expect, it } from 'vitest';
import { autoMountPass } from './autoMount';
import { CommandClient } from './commandClient';
import { MemoryStorage, ScriptedCore } from './testing';

const quiet = () => undefined;

function run(stored: Record<string, unknown>, authorized: string[], mounted: Record<string, string> = {}) {
  const storage = new MemoryStorage(
    Object.fromEntries(Object.entries(stored).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)])),
  );
  const before = new Map(storage.values);
  const core = new ScriptedCore({
    check_auth: (args) => authorized.includes(String(args.provider)),
    check_mount: (args) => mounted[String(args.letter)] === args.provider,
    mount_drive: (args) => (args.provider === 'dropbox-1' ? { fail: 'Engine failed' } : `${args.provider} mounted`),
  });
  const logs: string[] = [];
  const errors: string[] = [];
  const pass = autoMountPass(
    storage,
    new CommandClient(core.invoke, quiet, quiet),
    (label) => logs.push(label),
    (label) => errors.push(label),
  );
  return { pass, core, logs, errors, storage, before };
}

describe('auto-mount pass', () => {
  it("mounts authorized accounts that are not mounted, in the lists' order, under their saved names", async () => {
    const { pass, core, logs, errors, storage, before } = run(
      {
        yandex_accounts: [{ id: 'yandex-1', letter: 'Y' }],
        gdrive_accounts: [
          { id: 'gdrive-1', letter: 'G', customName: 'Work' },
          { id: 'gdrive-2', letter: 'H' },
          { id: 'gdrive-3', letter: 'I', customName: '' },
        ],
        dropbox_accounts: [{ id: 'dropbox-1', letter: 'X' }],
        mega_accounts: '{"not": "a list"}',
        pcloud_accounts: [{ id: 'pcloud-eu-9', letter: 'P', region: 'eu' }],
      },
      ['gdrive-1', 'gdrive-3', 'dropbox-1', 'pcloud-eu-9', 'yandex-1'],
      { P: 'pcloud-eu-9', G: 'someone-else' },
    );
    await pass;
    const mounts = core.calls.filter((c) => c.name === 'mount_drive').map((c) => c.args);
    expect(mounts).toEqual([
      { provider: 'gdrive-1', letter: 'G', customName: 'Work' },
      { provider: 'gdrive-3', letter: 'I', customName: null },
      { provider: 'dropbox-1', letter: 'X', customName: null },
      { provider: 'yandex-1', letter: 'Y', customName: null },
    ]);
    expect(logs).toEqual([
      'Global AutoMount: Mounting gdrive-1 to G:',
      'Global AutoMount: Mounting gdrive-3 to I:',
      'Global AutoMount: Mounting dropbox-1 to X:',
      'Global AutoMount: Mounting yandex-1 to Y:',
    ]);
    // The failed Dropbox mount is not looked at; the unreadable Mega list is logged and left alone.
    expect(errors).toEqual(['Global AutoMount error for mega_accounts:']);
    expect(storage.values).toEqual(before);
    expect(core.calls.filter((c) => c.name === 'check_mount').map((c) => c.args)).toContainEqual({
      letter: 'G',
      provider: 'gdrive-1',
    });
  });

  it('handles one record at a time', async () => {
    const storage = new MemoryStorage({
      gdrive_accounts: JSON.stringify([
        { id: 'gdrive-1', letter: 'G' },
        { id: 'gdrive-2', letter: 'H' },
      ]),
    });
    const core = new ScriptedCore({ check_auth: true, check_mount: false, mount_drive: 'ok' });
    core.hold('mount_drive');
    const pass = autoMountPass(storage, new CommandClient(core.invoke, quiet, quiet), quiet, quiet);
    for (let i = 0; i < 20 && !core.names().includes('mount_drive'); i++) await new Promise((r) => setTimeout(r, 0));
    expect(core.names()).toEqual(['check_auth', 'check_mount', 'mount_drive']);
    core.release('mount_drive');
    await pass;
    expect(core.names()).toEqual([
      'check_auth',
      'check_mount',
      'mount_drive',
      'check_auth',
      'check_mount',
      'mount_drive',
    ]);
  });

  it('writes nothing when storage is empty', async () => {
    const { pass, core, storage } = run({}, ['gdrive-1']);
    await pass;
    expect(core.calls).toEqual([]);
    expect(storage.values.size).toBe(0);
  });
});
