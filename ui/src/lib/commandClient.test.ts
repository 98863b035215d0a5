import { describe, expect, it } from 'vitest';
import { identityLine } from './accountIdentity';
import { CommandClient, megaUnsupportedText } from './commandClient';
import { ScriptedCore } from './testing';

function setUp(replies: ConstructorParameters<typeof ScriptedCore>[0]) {
  const core = new ScriptedCore(replies);
  const logged: [string, unknown][] = [];
  const errors: [string, unknown][] = [];
  const client = new CommandClient(
    core.invoke,
    (label, value) => logged.push([label, value]),
    (label, value) => errors.push([label, value]),
  );
  return { core, client, logged, errors };
}

describe('CommandClient', () => {
  it.each([
    [
      'start authorization',
      (c: CommandClient) => c.startAuth('gdrive-1'),
      'start_auth',
      { provider: 'gdrive-1', clientId: '', clientSecret: '' },
      'Auth response:',
      'Auth error:',
    ],
    [
      'connect Mega without a code',
      (c: CommandClient) => c.connectMega('mega-1', 'a@b.c', 'pw', ''),
      'authenticate_mega',
      { provider: 'mega-1', user: 'a@b.c', pass: 'pw', twoFactor: null },
      'Mega Auth response:',
      'Mega Auth error:',
    ],
    [
      'connect Mega with a code',
      (c: CommandClient) => c.connectMega('mega-1', 'a@b.c', 'pw', '123456'),
      'authenticate_mega',
      { provider: 'mega-1', user: 'a@b.c', pass: 'pw', twoFactor: '123456' },
      'Mega Auth response:',
      'Mega Auth error:',
    ],
    [
      'mount with a name',
      (c: CommandClient) => c.mount('gdrive-1', 'G', 'Work'),
      'mount_drive',
      { provider: 'gdrive-1', letter: 'G', customName: 'Work' },
      'Mount response:',
      'Mount error:',
    ],
    [
      'mount with an empty name',
      (c: CommandClient) => c.mount('gdrive-1', 'G', ''),
      'mount_drive',
      { provider: 'gdrive-1', letter: 'G', customName: null },
      'Mount response:',
      'Mount error:',
    ],
    [
      'unmount',
      (c: CommandClient) => c.unmount('gdrive-1'),
      'unmount_drive',
      { provider: 'gdrive-1' },
      'Unmount response:',
      'Unmount error:',
    ],
    ['log out', (c: CommandClient) => c.logout('gdrive-1'), 'logout', { provider: 'gdrive-1' }, null, 'Logout error:'],
  ])(
    '%s: sends its arguments and turns both outcomes into results',
    async (_l, run, name, args, okLabel, failLabel) => {
      const ok = setUp({ [name]: 'done it' });
      await expect(run(ok.client)).resolves.toEqual({ success: true, message: 'done it' });
      expect(ok.core.calls).toEqual([{ name, args }]);
      expect(ok.logged).toEqual(okLabel ? [[okLabel, 'done it']] : []);

      const failing = setUp({ [name]: { fail: 'Engine said no', kind: 'letter-busy' } });
      await expect(run(failing.client)).resolves.toEqual({
        success: false,
        message: 'Engine said no',
        kind: 'letter-busy',
      });
      expect(failing.errors).toEqual([[failLabel, 'Engine said no']]);
    },
  );

  it.each([
    ['true', true, { success: true, isAuthenticated: true }],
    ['false', false, { success: true, isAuthenticated: false }],
    ['a failure', { fail: 'Secret Service is locked' }, { success: false, isAuthenticated: false }],
  ])('check authorization answering %s', async (_l, reply, expected) => {
    const { client, core, errors } = setUp({ check_auth: reply });
    await expect(client.checkAuth('dropbox-1')).resolves.toEqual(expected);
    expect(core.calls).toEqual([{ name: 'check_auth', args: { provider: 'dropbox-1' } }]);
    expect(errors.map(([label]) => label)).toEqual(expected.success ? [] : ['Check auth error:']);
  });

  it.each([
    ['a name', { name: 'alice@example.com' }, 'alice@example.com', 'Signed in as alice@example.com'],
    ['no name', { name: null }, null, "Signed in (the account's name could not be read)"],
    ['an empty name', { name: '' }, undefined, ''],
    ['something else', 'alice', undefined, ''],
    ['a failure', { fail: 'Command account_identity not found' }, undefined, ''],
  ])('who signed in, answering %s', async (_l, reply, expected, line) => {
    const { client, core } = setUp({ account_identity: reply });
    const name = await client.accountName('gdrive-1');
    expect(name).toBe(expected);
    expect(identityLine(name)).toBe(line);
    expect(core.calls).toEqual([{ name: 'account_identity', args: { provider: 'gdrive-1' } }]);
  });

  it.each([
    ['true', true, true],
    ['false', false, false],
    ['something else', 'yes', false],
    ['a failure', { fail: 'boom' }, false],
  ])('check mount answering %s', async (_l, reply, expected) => {
    const { client } = setUp({ check_mount: reply });
    await expect(client.checkMount('G')).resolves.toBe(expected);
  });

  it('checks the mount of a letter for one account, sending only the first character', async () => {
    const { client, core } = setUp({ check_mount: true });
    await client.checkMount('G:', 'gdrive-1');
    await client.checkMount('H');
    expect(core.calls).toEqual([
      { name: 'check_mount', args: { letter: 'G', provider: 'gdrive-1' } },
      { name: 'check_mount', args: { letter: 'H' } },
    ]);
  });

  it.each([
    [
      'an answer',
      { version: 'v1.60.1-DEV', backends: ['drive', 'local', 7] },
      { version: 'v1.60.1-DEV', backends: ['drive', 'local'] },
    ],
    ['a failure', { fail: "Could not read the installed rclone's version: gone" }, null],
    ['an answer of another shape', ['drive'], null],
  ])('reads the engine facts from %s', async (_, reply, expected) => {
    const { client, core } = setUp({ engine_info: reply });
    await expect(client.engineInfo()).resolves.toEqual(expected);
    expect(core.calls).toEqual([{ name: 'engine_info', args: {} }]);
  });

  it('names the engine in the Mega notice', () => {
    expect(megaUnsupportedText('v1.60.1-DEV')).toBe(
      'The installed rclone (v1.60.1-DEV) has no Mega support. Install rclone from rclone.org, then connect again.',
    );
  });

  it('never throws, even when the bridge throws synchronously or fails with an Error', async () => {
    const client = new CommandClient(
      () => {
        throw new Error('bridge gone');
      },
      () => undefined,
      () => undefined,
    );
    await expect(client.mount('gdrive-1', 'G')).resolves.toEqual({
      success: false,
      message: 'bridge gone',
      kind: 'other',
    });
    await expect(client.checkAuth('gdrive-1')).resolves.toEqual({ success: false, isAuthenticated: false });
    await expect(client.checkMount('G')).resolves.toBe(false);
  });
});
