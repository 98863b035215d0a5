import { describe, expect, it } from 'vitest';
import { CardController, MESSAGES, type CardStatus } from './cardController';
import { CommandClient } from './commandClient';
import { ScriptedCore, settle } from './testing';

const quiet = () => undefined;
const MOUNTED = 'gdrive-1 mounted successfully on G:';

function card(replies: ConstructorParameters<typeof ScriptedCore>[0], id = 'gdrive-1', letter = 'G') {
  const core = new ScriptedCore({
    unmount_drive: `${id} unmounted successfully`,
    logout: 'Logged out successfully',
    ...replies,
  });
  const controller = new CardController(new CommandClient(core.invoke, quiet, quiet), id, letter);
  const statuses: CardStatus[] = [controller.state.status];
  controller.subscribe(() => {
    const s = controller.state.status;
    if (statuses[statuses.length - 1] !== s) statuses.push(s);
  });
  return { core, controller, statuses };
}

describe('status check', () => {
  it.each([
    ['not authorized', { check_auth: false }, ['checking', 'idle'], false, ['check_auth']],
    ['a failed check', { check_auth: { fail: 'no store' } }, ['checking', 'idle'], false, ['check_auth']],
    [
      'authorized and mounted',
      { check_auth: true, check_mount: true },
      ['checking', 'connected'],
      true,
      ['check_auth', 'check_mount'],
    ],
    [
      'authorized, not mounted, mount works',
      { check_auth: true, check_mount: false, mount_drive: MOUNTED },
      ['checking', 'mounting', 'connected'],
      true,
      ['check_auth', 'check_mount', 'mount_drive'],
    ],
    [
      'authorized, not mounted, mount fails',
      { check_auth: true, check_mount: false, mount_drive: { fail: 'Drive letter G: is in use by another drive.' } },
      ['checking', 'mounting', 'error'],
      true,
      ['check_auth', 'check_mount', 'mount_drive'],
    ],
  ])('%s', async (_l, replies, expected, authenticated, commands) => {
    const { core, controller, statuses } = card(replies);
    await controller.statusCheck('Work');
    expect(statuses).toEqual(expected);
    expect(controller.state.authenticated).toBe(authenticated);
    expect(core.names()).toEqual(commands);
  });

  it("asks whether the letter holds this account's drive, and mounts under the saved name", async () => {
    const { core, controller } = card({ check_auth: true, check_mount: false, mount_drive: MOUNTED });
    await controller.statusCheck('Work');
    expect(core.calls.slice(1)).toEqual([
      { name: 'check_mount', args: { letter: 'G', provider: 'gdrive-1' } },
      { name: 'mount_drive', args: { provider: 'gdrive-1', letter: 'G', customName: 'Work' } },
    ]);
  });

  it("shows the core's failure text as it came", async () => {
    const text = 'Drive letter G: is in use by another drive.';
    const { controller } = card({ check_auth: true, check_mount: false, mount_drive: { fail: text } });
    await controller.statusCheck(undefined);
    expect(controller.state).toMatchObject({ status: 'error', message: text });
  });
});

describe('primary action', () => {
  it.each([
    [
      'connect and mount',
      { start_auth: 'Authenticated successfully', mount_drive: MOUNTED },
      ['idle', 'authenticating', 'mounting', 'connected'],
      '',
    ],
    [
      'connect failing',
      { start_auth: { fail: 'OAuth error from provider: access_denied' } },
      ['idle', 'authenticating', 'error'],
      'OAuth error from provider: access_denied',
    ],
    [
      'connect then mount failing',
      { start_auth: 'Authenticated successfully', mount_drive: { fail: 'FUSE 3 is missing' } },
      ['idle', 'authenticating', 'mounting', 'error'],
      'FUSE 3 is missing',
    ],
  ])('%s', async (_l, replies, expected, message) => {
    const { controller, statuses } = card({ check_auth: false, ...replies });
    await controller.statusCheck(undefined);
    await controller.primary(undefined);
    expect(statuses.slice(1)).toEqual(expected);
    expect(controller.state.message).toBe(message);
  });

  it('mounts an authorized account without signing in again, after an unmount', async () => {
    const { core, controller, statuses } = card({ check_auth: true, check_mount: true, mount_drive: MOUNTED });
    await controller.statusCheck(undefined);
    await controller.unmount();
    expect(controller.state).toMatchObject({ status: 'idle', authenticated: true });
    await controller.primary('Work');
    expect(statuses).toEqual(['checking', 'connected', 'checking', 'idle', 'mounting', 'connected']);
    expect(core.names()).not.toContain('start_auth');
  });

  it('refuses a second press while the first still runs', async () => {
    const { core, controller } = card({
      check_auth: false,
      start_auth: 'Authenticated successfully',
      mount_drive: MOUNTED,
    });
    await controller.statusCheck(undefined);
    core.hold('start_auth');
    const first = controller.primary(undefined);
    void controller.primary(undefined);
    void controller.megaSubmit({ email: 'a@b.c', password: 'x', code: '' }, undefined);
    expect(core.names().filter((n) => n === 'start_auth')).toHaveLength(1);
    core.release('start_auth');
    await first;
    expect(core.names()).toEqual(['check_auth', 'start_auth', 'mount_drive']);
  });
});

describe('Mega submit', () => {
  const form = { email: 'me@example.com', password: 'secret', code: '' };

  it.each([
    ['no e-mail', { ...form, email: '' }, MESSAGES.megaFieldsMissing],
    ['no password', { ...form, password: '' }, MESSAGES.megaFieldsMissing],
  ])('refuses %s without calling the core', async (_l, fields, message) => {
    const { core, controller } = card({ check_auth: false }, 'mega-1', 'M');
    await controller.statusCheck(undefined);
    await controller.megaSubmit(fields, undefined);
    expect(controller.state).toMatchObject({ status: 'error', message });
    expect(core.names()).toEqual(['check_auth']);
  });

  it('asks for the code, refuses a blank one, and connects with the trimmed code', async () => {
    const { core, controller } = card({ check_auth: false, mount_drive: MOUNTED }, 'mega-1', 'M');
    core.set('authenticate_mega', (args) =>
      args.twoFactor === '123456' ? 'ok' : { fail: 'ERR_2FA_REQUIRED', kind: 'needs-second-factor' },
    );
    await controller.statusCheck(undefined);

    await controller.megaSubmit(form, undefined);
    expect(controller.state).toMatchObject({
      status: 'error',
      twoFactorStep: true,
      message: MESSAGES.megaCodeRequired,
    });

    await controller.megaSubmit({ ...form, code: '   ' }, undefined);
    expect(controller.state).toMatchObject({ status: 'error', message: MESSAGES.megaCodeMissing });

    await controller.megaSubmit({ ...form, code: '111111' }, undefined);
    expect(controller.state).toMatchObject({
      status: 'error',
      twoFactorStep: true,
      message: MESSAGES.megaCodeRequired,
    });

    await controller.megaSubmit({ ...form, code: ' 123456 ' }, 'Backup');
    expect(controller.state).toMatchObject({ status: 'connected', authenticated: true, twoFactorStep: false });
    expect(core.calls.filter((c) => c.name === 'authenticate_mega').map((c) => c.args.twoFactor)).toEqual([
      null,
      '111111',
      '123456',
    ]);
    expect(core.calls[core.calls.length - 1]).toEqual({
      name: 'mount_drive',
      args: { provider: 'mega-1', letter: 'M', customName: 'Backup' },
    });
  });

  it.each([
    ['the second-factor kind, whatever its text', { fail: 'Mega wants the code', kind: 'needs-second-factor' }, true],
    ['a failure of another kind that names the marker', { fail: 'Mega auth failed: ERR_2FA_REQUIRED' }, false],
    ['a sign-in failure', { fail: 'ERR_2FA_REQUIRED', kind: 'needs-sign-in' }, false],
  ] as const)('asks for the code on %s only', async (_l, failure, asks) => {
    const { controller } = card({ check_auth: false, authenticate_mega: failure }, 'mega-1', 'M');
    await controller.statusCheck(undefined);
    await controller.megaSubmit(form, undefined);
    expect(controller.state).toMatchObject({
      status: 'error',
      twoFactorStep: asks,
      message: asks ? MESSAGES.megaCodeRequired : failure.fail,
    });
  });

  it('shows any other failure as it came', async () => {
    const { controller } = card(
      { check_auth: false, authenticate_mega: { fail: 'Invalid email or password' } },
      'mega-1',
      'M',
    );
    await controller.statusCheck(undefined);
    await controller.megaSubmit(form, undefined);
    expect(controller.state).toMatchObject({
      status: 'error',
      twoFactorStep: false,
      message: 'Invalid email or password',
    });
  });
});

describe('unmount, logout and rename', () => {
  it('logout that works leaves the account not authorized', async () => {
    const { controller, statuses } = card({ check_auth: true, check_mount: true });
    await controller.statusCheck(undefined);
    await controller.logout();
    expect(statuses).toEqual(['checking', 'connected', 'checking', 'idle']);
    expect(controller.state.authenticated).toBe(false);
  });

  it.each([
    ['connected', { check_auth: true, check_mount: true }, ['checking', 'connected', 'checking', 'error']],
    [
      'showing an earlier error',
      { check_auth: true, check_mount: false, mount_drive: { fail: 'letter in use' } },
      ['checking', 'mounting', 'error', 'checking', 'error'],
    ],
  ])('logout that fails on a card %s shows what is left and stays signed in', async (_l, replies, expected) => {
    const left = 'Could not log out of gdrive-1: its sign-in (token or password) is still in the configuration file.';
    const { core, controller, statuses } = card({ ...replies, logout: { fail: left } });
    await controller.statusCheck(undefined);
    await controller.logout();
    expect(statuses).toEqual(expected);
    expect(controller.state).toMatchObject({ status: 'error', authenticated: true, message: left });
    // It can be pressed again.
    await controller.logout();
    expect(core.calls.filter((call) => call.name === 'logout')).toHaveLength(2);
  });

  it('ends an unmount in idle even when it fails', async () => {
    const { controller } = card({ check_auth: true, check_mount: true, unmount_drive: { fail: 'no' } });
    await controller.statusCheck(undefined);
    await controller.unmount();
    expect(controller.state).toMatchObject({ status: 'idle', authenticated: true, message: '' });
  });

  it('mounts a connected drive again under its new name', async () => {
    const { core, controller, statuses } = card({ check_auth: true, check_mount: true, mount_drive: MOUNTED });
    await controller.statusCheck(undefined);
    await controller.renamed('Archive');
    expect(statuses).toEqual(['checking', 'connected', 'checking', 'mounting', 'connected']);
    expect(core.calls.slice(-2)).toEqual([
      { name: 'unmount_drive', args: { provider: 'gdrive-1' } },
      { name: 'mount_drive', args: { provider: 'gdrive-1', letter: 'G', customName: 'Archive' } },
    ]);
  });

  it('sends nothing for a rename while not connected', async () => {
    const { core, controller } = card({ check_auth: false });
    await controller.statusCheck(undefined);
    await controller.renamed('Archive');
    expect(core.names()).toEqual(['check_auth']);
    expect(controller.state.status).toBe('idle');
  });
});

describe('a discarded card', () => {
  it('drops replies that arrive after it is gone', async () => {
    const { core, controller } = card({ check_auth: true, check_mount: false, mount_drive: MOUNTED });
    core.hold('check_auth');
    const check = controller.statusCheck(undefined);
    controller.dispose();
    core.release('check_auth');
    await check;
    await settle();
    expect(controller.state.status).toBe('checking');
    expect(core.names()).toEqual(['check_auth']);
  });
});

describe('a look again at a connected card', () => {
  it.each([
    ['still mounted', { check_auth: true, check_mount: true }, { status: 'connected', authenticated: true }],
    [
      'the drive gone',
      { check_auth: true, check_mount: false },
      { status: 'error', authenticated: true, message: MESSAGES.driveGone('G') },
    ],
    ['logged out meanwhile', { check_auth: false, check_mount: false }, { status: 'idle', authenticated: false }],
    ['the check failing', { check_auth: { fail: 'no store' } }, { status: 'connected', authenticated: true }],
  ])('%s', async (_l, replies, expected) => {
    const { core, controller } = card({ check_auth: true, check_mount: true });
    await controller.statusCheck(undefined);
    for (const [name, reply] of Object.entries(replies)) core.set(name, reply);
    await controller.recheck();
    expect(controller.state).toMatchObject(expected);
    // Nothing is mounted by the look itself.
    expect(core.names()).not.toContain('mount_drive');
  });

  it('leaves cards that are not connected, and gives way to an action that starts meanwhile', async () => {
    const idle = card({ check_auth: false });
    await idle.controller.statusCheck(undefined);
    await idle.controller.recheck();
    expect(idle.core.names()).toEqual(['check_auth']);

    const { core, controller } = card({ check_auth: true, check_mount: true });
    await controller.statusCheck(undefined);
    core.set('check_mount', false);
    core.hold('check_auth');
    const look = controller.recheck();
    await controller.unmount();
    core.release('check_auth');
    await look;
    expect(controller.state).toMatchObject({ status: 'idle', authenticated: true, message: '' });
  });
});

describe('a failed sign-in', () => {
  it('is marked so that the card adds what to try, and the mark goes with the error', async () => {
    const { core, controller } = card({ check_auth: false, start_auth: { fail: 'Request failed' } });
    await controller.statusCheck(undefined);
    await controller.primary(undefined);
    expect(controller.state).toMatchObject({ status: 'error', message: 'Request failed', signInFailed: true });
    core.set('start_auth', 'Authenticated successfully');
    core.set('mount_drive', { fail: 'FUSE 3 is missing' });
    await controller.primary(undefined);
    expect(controller.state).toMatchObject({ status: 'error', message: 'FUSE 3 is missing', signInFailed: false });
  });
});
