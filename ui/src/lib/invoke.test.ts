import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandFailure, failureKind, invoke, type HalvoraBridge } from './invoke';

function installBridge(bridge: HalvoraBridge) {
  vi.stubGlobal('window', { halvora: bridge });
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invoke', () => {
  it('hands the command name and its arguments to the bridge unchanged', async () => {
    const calls: unknown[][] = [];
    installBridge({
      invoke: (...args) => {
        calls.push(args);
        return Promise.resolve(null);
      },
    });

    await invoke('mount_drive', { provider: 'gdrive-1', letter: 'G', customName: null });
    await invoke('quit_app');

    expect(calls).toEqual([
      ['mount_drive', { provider: 'gdrive-1', letter: 'G', customName: null }],
      ['quit_app', {}],
    ]);
  });

  it.each([
    ['a text', 'gdrive-1 mounted successfully on G:'],
    ['true', true],
    ['false', false],
    ['null', null],
    ['an object', { nested: [1, 'two'] }],
  ])('resolves with the result when it is %s', async (_label, result) => {
    installBridge({ invoke: () => Promise.resolve(result) });
    await expect(invoke('check_mount', { letter: 'Q' })).resolves.toEqual(result);
  });

  it('rejects with the failure text itself, not an Error around it', async () => {
    installBridge({ invoke: () => Promise.reject('Command nope not found') });
    const failure = await invoke('nope').catch((reason: unknown) => reason);
    expect(failure).toBe('Command nope not found');
  });

  it('rejects with a failure whose text is its own when the page runs outside the application', async () => {
    vi.stubGlobal('window', {});
    const failure = await invoke('check_auth', { provider: 'gdrive-1' }).catch((reason: unknown) => reason);
    expect(failure).toMatchObject({ kind: 'other', message: 'The application bridge is not available' });
    expect(String(failure)).toBe('The application bridge is not available');
    expect(failureKind(failure)).toBe('other');
  });

  it.each([
    ['a failure of the core', commandFailure('ERR_2FA_REQUIRED', 'needs-second-factor'), 'needs-second-factor'],
    ['a bare text', 'ERR_2FA_REQUIRED', 'other'],
    ['an Error', new Error('gone'), 'other'],
  ])('reads the kind of %s', (_l, reason, kind) => {
    expect(failureKind(reason)).toBe(kind);
  });
});
