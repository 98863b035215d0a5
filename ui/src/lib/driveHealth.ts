import type { JsonValue } from './invoke';

/** The core's event about a drive's health; its payload is DriveStateEvent. */
export const DRIVE_STATE_EVENT = 'drive-state';

export type DriveState = 'live' | 'restarting' | 'dead' | 'needs-sign-in' | 'stopped';

const STATES: readonly DriveState[] = ['live', 'restarting', 'dead', 'needs-sign-in', 'stopped'];

/** The payload of "drive-state": `provider` is the account id. */
export interface DriveStateEvent {
  provider: string;
  letter: string;
  state: DriveState;
  detail: string;
}

/** The event's payload when it is one, else null: the core is trusted, but the page never throws on it. */
export function parseDriveState(payload: JsonValue): DriveStateEvent | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const { provider, letter, state, detail } = payload as Record<string, JsonValue>;
  if (typeof provider !== 'string' || typeof letter !== 'string' || typeof state !== 'string') return null;
  if (!STATES.includes(state as DriveState)) return null;
  return { provider, letter, state: state as DriveState, detail: typeof detail === 'string' ? detail : '' };
}

/** What a card says about its drive's health, in the words of the card's other statuses. */
export const DRIVE_TEXTS = {
  restarting: (letter: string) => `${letter}: drive stopped responding. Reconnecting...`,
  dead: (letter: string) => `${letter}: drive stopped working and could not be mounted again.`,
  needsSignIn: (providerName: string) => `Your sign-in to ${providerName} has expired.`,
  signInAgain: 'Sign in again',
  signingIn: 'Signing in...',
} as const;

/** The text of a card's error line for a drive state; the detail, when there is one, follows it. */
export function driveStateMessage(event: DriveStateEvent, providerName: string): string {
  const withDetail = (text: string) => (event.detail ? `${text} ${event.detail}` : text);
  if (event.state === 'needs-sign-in') return DRIVE_TEXTS.needsSignIn(providerName);
  if (event.state === 'dead') return withDetail(DRIVE_TEXTS.dead(event.letter.toUpperCase()));
  if (event.state === 'restarting') return DRIVE_TEXTS.restarting(event.letter.toUpperCase());
  return '';
}
