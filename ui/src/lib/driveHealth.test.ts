import { describe, expect, it } from 'vitest';
import { CardController } from './cardController';
import { CommandClient } from './commandClient';
import { parseDriveState, type DriveStateEvent } from './driveHealth';
import { ScriptedCore } from './testing';

const quiet = () => undefined;

async function connectedCard(replies: ConstructorParameters<typeof ScriptedCore>[0] = {}) {
  const core = new ScriptedCore({ check_auth: true, check_mount: true, ...replies });
  const controller = new CardController(new CommandClient(core.invoke, quiet, quiet), 'gdrive-1', 'G');
  await controller.statusCheck(undefined);
  return { core, controller };
}

const event = (state: DriveStateEvent['state'], detail = '', provider = 'gdrive-1'): DriveStateEvent => ({
  provider,
  letter: 'G',
  state,
  detail,
});

describe('drive states on a card', () => {
  it.each([
    ['restarting', 'connected', 'G: drive stopped responding. Reconnecting...'],
    ['dead', 'error', 'G: drive stopped working and could not be mounted again. It failed 8 times.'],
    ['needs-sign-in', 'error', 'Your sign-in to Google Drive has expired.'],
    ['live', 'connected', ''],
  ] as const)('%s', async (state, status, message) => {
    const { controller } = await connectedCard();
    controller.driveState(event(state, state === 'dead' ? 'It failed 8 times.' : ''), 'Google Drive');
    expect(controller.state).toMatchObject({ status, message, drive: state });
  });

  it('shows what a live drive reports, and clears it with the next report', async () => {
    const { controller } = await connectedCard();
    controller.driveState(event('live', 'Upload of a.txt failed; retrying in 20s'), 'Google Drive');
    expect(controller.state).toMatchObject({ status: 'connected', message: 'Upload of a.txt failed; retrying in 20s' });
    controller.driveState(event('live'), 'Google Drive');
    expect(controller.state).toMatchObject({ status: 'connected', message: '' });
  });

  it.each([['restarting'], ['live']] as const)('%s after a failure', async (state) => {
    const { controller } = await connectedCard();
    controller.driveState(event(state), 'Google Drive');
    expect(controller.state.status).toBe('connected');
  });

  it("ignores another account's drive, a stop by the user, and reports while the card is busy", async () => {
    const { controller } = await connectedCard();
    controller.driveState(event('dead', '', 'gdrive-2'), 'Google Drive');
    controller.driveState(event('stopped'), 'Google Drive');
    expect(controller.state).toMatchObject({ status: 'connected', message: '' });
    void controller.unmount();
    controller.driveState(event('dead'), 'Google Drive');
    expect(controller.state.status).toBe('checking');
  });

  it('signs in again and shows the drive connected, or the failure with the button still there', async () => {
    const ok = await connectedCard({ sign_in_again: 'Signed in again' });
    ok.controller.driveState(event('needs-sign-in'), 'Google Drive');
    await ok.controller.signInAgain();
    expect(ok.core.calls[ok.core.calls.length - 1]).toEqual({
      name: 'sign_in_again',
      args: { provider: 'gdrive-1', letter: 'G' },
    });
    expect(ok.controller.state).toMatchObject({ status: 'connected', drive: 'live' });

    const failed = await connectedCard({ sign_in_again: { fail: 'Authorization timed out' } });
    failed.controller.driveState(event('needs-sign-in'), 'Google Drive');
    await failed.controller.signInAgain();
    expect(failed.controller.state).toMatchObject({
      status: 'error',
      drive: 'needs-sign-in',
      message: 'Authorization timed out',
    });
  });

  it('takes only well-formed payloads', () => {
    expect(parseDriveState({ provider: 'a', letter: 'G', state: 'live', detail: 'x' })).toEqual({
      provider: 'a',
      letter: 'G',
      state: 'live',
      detail: 'x',
    });
    expect(parseDriveState({ provider: 'a', letter: 'G', state: 'exploded' })).toBeNull();
    expect(parseDriveState(null)).toBeNull();
    expect(parseDriveState(['live'])).toBeNull();
  });
});
