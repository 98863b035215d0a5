import { useEffect } from 'react';
import type { CardController, CardState } from '../lib/cardController';
import { desktop } from '../lib/desktop';
import { DRIVE_STATE_EVENT, DRIVE_TEXTS, parseDriveState } from '../lib/driveHealth';
import type { JsonValue } from '../lib/invoke';

/** Hands the core's drive-state events to the card's controller while the card lives. */
export function useDriveState(controller: CardController | null, providerName: string): void {
  useEffect(() => {
    if (!controller) return;
    let live = true;
    let stop: (() => void) | undefined;
    desktop.events
      .listen<JsonValue>(DRIVE_STATE_EVENT, (payload) => {
        const event = parseDriveState(payload);
        if (event) controller.driveState(event, providerName);
      })
      .then(
        (unlisten) => (live ? (stop = unlisten) : unlisten()),
        (error: unknown) => console.error('Drive state error:', error),
      );
    return () => {
      live = false;
      stop?.();
    };
  }, [controller, providerName]);
}

/** The warning of a connected drive: it is being brought back, an upload failed, its disk is full. */
export function DriveWarning({ state }: { state: CardState }) {
  if (state.status !== 'connected' || !state.message) return null;
  return <p className="status-warn">{state.message}</p>;
}

/** "Sign in again", shown while the drive's sign-in has expired. */
export function SignInAgainButton({
  state,
  colour,
  onClick,
}: {
  state: CardState;
  colour: string;
  onClick: () => void;
}) {
  if (state.drive !== 'needs-sign-in') return null;
  const busy = state.status === 'authenticating';
  return (
    <button
      type="button"
      className="button primary"
      style={{ backgroundColor: colour }}
      disabled={busy}
      onClick={onClick}
    >
      {busy ? DRIVE_TEXTS.signingIn : DRIVE_TEXTS.signInAgain}
    </button>
  );
}
