import type { CommandClient } from './commandClient';
import { driveStateMessage, type DriveState, type DriveStateEvent } from './driveHealth';

export type CardStatus = 'checking' | 'idle' | 'authenticating' | 'mounting' | 'connected' | 'error';

export interface CardState {
  status: CardStatus;
  /** The core reported the account as authorized, or a connect has just succeeded. */
  authenticated: boolean;
  /** Shown while the status is "error". */
  message: string;
  /** Mega only: the two-factor code field is shown. */
  twoFactorStep: boolean;
  /** The error is a failed sign-in in the browser, so the card adds what to try next. */
  signInFailed?: boolean;
  /** The drive's health as the core last reported it; none before the first report. */
  drive?: DriveState;
}

export interface MegaForm {
  email: string;
  password: string;
  code: string;
}

export const MESSAGES = {
  megaFieldsMissing: 'Please enter both Email and Password.',
  megaCodeMissing: 'Please enter your 6-digit 2FA code.',
  megaCodeRequired: '2FA is enabled on this account. Please enter your 6-digit code below.',
  signInHint: 'Check your internet connection and try again, or sign in again in the browser.',
  driveGone: (letter: string) =>
    `The drive ${letter}: is not mounted any more. Press "Mount ${letter}: Drive" to mount it again.`,
} as const;

const BUSY: readonly CardStatus[] = ['checking', 'authenticating', 'mounting'];

/**
 * The life of one account card: its status check, connect, mount, unmount, logout and rename,
 * kept apart from the drawing. The state changes synchronously, so a second press while an
 * action runs is refused at once; after dispose() late replies change nothing.
 */
export class CardController {
  private current: CardState = { status: 'checking', authenticated: false, message: '', twoFactorStep: false };
  private readonly listeners = new Set<() => void>();
  private disposed = false;
  /** Counts the card's own actions, so that a re-check that an action overtook changes nothing. */
  private actions = 0;

  constructor(
    private readonly client: CommandClient,
    readonly accountId: string,
    readonly letter: string,
  ) {}

  get state(): CardState {
    return this.current;
  }

  get busy(): boolean {
    return BUSY.includes(this.current.status);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  dispose(): void {
    this.disposed = true;
    this.listeners.clear();
  }

  private set(patch: Partial<CardState>): void {
    if (this.disposed) return;
    if (patch.status !== undefined && patch.status !== this.current.status) {
      this.actions += 1;
      if (patch.status !== 'error') patch = { signInFailed: false, ...patch };
    }
    this.current = { ...this.current, ...patch };
    for (const listener of this.listeners) listener();
  }

  /** Asks the core whether the account is authorized and its drive mounted; mounts it if not. */
  async statusCheck(customName: string | undefined): Promise<void> {
    this.set({ status: 'checking' });
    const auth = await this.client.checkAuth(this.accountId);
    if (this.disposed) return;
    if (!(auth.success && auth.isAuthenticated)) {
      this.set({ status: 'idle' });
      return;
    }
    this.set({ authenticated: true });
    const mounted = await this.client.checkMount(this.letter, this.accountId);
    if (this.disposed) return;
    if (mounted) this.set({ status: 'connected' });
    else await this.mount(customName);
  }

  /** The primary button: mounts an authorized account, else connects it in the browser and mounts it. */
  async primary(customName: string | undefined): Promise<void> {
    if (this.busy || this.current.status === 'connected') return;
    this.set({ message: '' });
    if (this.current.authenticated) {
      await this.mount(customName);
      return;
    }
    this.set({ status: 'authenticating' });
    const result = await this.client.startAuth(this.accountId);
    if (this.disposed) return;
    if (!result.success) {
      this.set({ status: 'error', message: result.message, signInFailed: true });
      return;
    }
    this.set({ authenticated: true });
    await this.mount(customName);
  }

  /**
   * Looks again whether a card that says "connected" still is: the window was hidden and the
   * engine may have ended, or the drive been taken down outside the application, meanwhile. A card
   * that is anything else, or an action that starts while the check runs, is left alone.
   */
  async recheck(): Promise<void> {
    if (this.current.status !== 'connected') return;
    const started = this.actions;
    const still = () => !this.disposed && this.actions === started;
    const auth = await this.client.checkAuth(this.accountId);
    if (!still() || !auth.success) return;
    if (!auth.isAuthenticated) {
      this.set({ status: 'idle', authenticated: false, message: '' });
      return;
    }
    const mounted = await this.client.checkMount(this.letter, this.accountId);
    if (still() && !mounted) this.set({ status: 'error', message: MESSAGES.driveGone(this.letter) });
  }

  /** The Mega form's submission. */
  async megaSubmit(form: MegaForm, customName: string | undefined): Promise<void> {
    if (this.busy || this.current.status === 'connected') return;
    this.set({ message: '' });
    if (this.current.authenticated) {
      await this.mount(customName);
      return;
    }
    if (!form.email || !form.password) {
      this.set({ status: 'error', message: MESSAGES.megaFieldsMissing });
      return;
    }
    const code = form.code.trim();
    if (this.current.twoFactorStep && !code) {
      this.set({ status: 'error', message: MESSAGES.megaCodeMissing });
      return;
    }
    this.set({ status: 'authenticating' });
    const result = await this.client.connectMega(
      this.accountId,
      form.email,
      form.password,
      this.current.twoFactorStep ? code : undefined,
    );
    if (this.disposed) return;
    if (!result.success) {
      if (result.kind === 'needs-second-factor') {
        this.set({ status: 'error', twoFactorStep: true, message: MESSAGES.megaCodeRequired });
      } else {
        this.set({ status: 'error', message: result.message });
      }
      return;
    }
    this.set({ authenticated: true, twoFactorStep: false });
    await this.mount(customName);
  }

  async unmount(): Promise<void> {
    if (this.current.status !== 'connected') return;
    this.set({ status: 'checking' });
    await this.client.unmount(this.accountId);
    this.set({ status: 'idle' });
  }

  /**
   * A logout that failed left the sign-in in place: the card says what is left and stays signed in,
   * so that the logout can be pressed again.
   */
  async logout(): Promise<void> {
    if (this.busy || !this.current.authenticated) return;
    this.set({ status: 'checking', message: '' });
    const result = await this.client.logout(this.accountId);
    if (this.disposed) return;
    if (!result.success) {
      this.set({ status: 'error', message: result.message });
      return;
    }
    this.set({ authenticated: false, twoFactorStep: false, status: 'idle' });
  }

  /**
   * After the new name is stored: a connected drive is mounted again under it; otherwise the name
   * takes effect at the next mount.
   */
  async renamed(newName: string): Promise<void> {
    if (this.current.status !== 'connected') return;
    this.set({ status: 'checking' });
    await this.client.unmount(this.accountId);
    if (this.disposed) return;
    await this.mount(newName);
  }

  /**
   * The core's report on this account's drive: a drive being brought back stays "connected" with a
   * warning; one given up on, or whose sign-in expired, is an error the user acts on.
   */
  driveState(event: DriveStateEvent, providerName: string): void {
    if (event.provider !== this.accountId || event.letter.toUpperCase() !== this.letter.toUpperCase()) return;
    if (this.busy || event.state === 'stopped') return;
    const message = driveStateMessage(event, providerName);
    // A live drive may still have something to say: an upload that failed, a disk short of space.
    if (event.state === 'live') this.set({ status: 'connected', drive: 'live', message: event.detail });
    else if (event.state === 'restarting') this.set({ status: 'connected', drive: 'restarting', message });
    else this.set({ status: 'error', drive: event.state, message });
  }

  /** "Sign in again": a new sign-in for the account, after which the core brings the drive back. */
  async signInAgain(): Promise<void> {
    if (this.busy || this.current.drive !== 'needs-sign-in') return;
    this.set({ status: 'authenticating', message: '' });
    const result = await this.client.signInAgain(this.accountId, this.letter);
    if (this.disposed) return;
    this.set(
      result.success
        ? { status: 'connected', drive: 'live' }
        : { status: 'error', drive: 'needs-sign-in', message: result.message },
    );
  }

  private async mount(customName: string | undefined): Promise<void> {
    this.set({ status: 'mounting' });
    const result = await this.client.mount(this.accountId, this.letter, customName);
    if (this.disposed) return;
    this.set(result.success ? { status: 'connected' } : { status: 'error', message: result.message });
  }
}
