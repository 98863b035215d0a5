import type { AccountRecord, ListCalls, StoredList } from './accounts';
import { failureKind, invoke as bridgeInvoke, type FailureKind, type JsonValue } from './invoke';
import type { ProviderId } from './providers';

export interface ActionResult {
  success: boolean;
  message: string;
  /** A failure's kind, for the card to branch on; none for a success. */
  kind?: FailureKind;
}

/** What of a drive waits to be uploaded, and where a logout would move it. */
export interface PendingUploads {
  files: number;
  bytes: number;
  unsentFolder: string;
}

export interface EngineInfo {
  version: string;
  backends: string[];
}

/** What the Mega panel says when the installed engine cannot connect Mega accounts. */
export const megaUnsupportedText = (version: string) =>
  `The installed rclone (${version}) has no Mega support. Install rclone from rclone.org, then connect again.`;

export interface AuthCheck {
  success: boolean;
  isAuthenticated: boolean;
}

type Invoke = (name: string, args: Record<string, JsonValue>) => Promise<JsonValue>;
type Log = (label: string, value: unknown) => void;

const isFailure = (value: unknown): value is { message: string } =>
  typeof value === 'object' && value !== null && 'message' in value && typeof value.message === 'string';

const text = (value: unknown): string => {
  if (typeof value === 'string') return value;
  if (value instanceof Error || isFailure(value)) return value.message;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
};

// A failure of the core is logged as its text, as the core sent it.
const logged = (error: unknown): unknown => (isFailure(error) && !(error instanceof Error) ? error.message : error);

const emptyToNull = (value: string | undefined | null) => (value ? value : null);

const failureText = (error: unknown) => new Error(text(error));

/**
 * The page's only way to the core's account and drive commands. No operation on a drive throws:
 * every reply, and every failure, becomes a result value that the cards show, and is written to the
 * console. The calls on the account lists (ListCalls) and the hand-over reject with the core's text.
 */
export class CommandClient implements ListCalls {
  constructor(
    private readonly invoke: Invoke = bridgeInvoke,
    private readonly log: Log = (label, value) => console.log(label, value),
    private readonly logError: Log = (label, value) => console.error(label, value),
  ) {}

  private async action(name: string, args: Record<string, JsonValue>, ok: string | null, failed: string) {
    try {
      const result = await this.invoke(name, args);
      if (ok) this.log(ok, result);
      return { success: true, message: text(result) } satisfies ActionResult;
    } catch (error) {
      this.logError(failed, logged(error));
      return { success: false, message: text(error), kind: failureKind(error) } satisfies ActionResult;
    }
  }

  startAuth(accountId: string, clientId?: string, clientSecret?: string): Promise<ActionResult> {
    const args = { provider: accountId, clientId: clientId ?? '', clientSecret: clientSecret ?? '' };
    return this.action('start_auth', args, 'Auth response:', 'Auth error:');
  }

  connectMega(accountId: string, user: string, pass: string, twoFactor?: string): Promise<ActionResult> {
    const args = { provider: accountId, user, pass, twoFactor: emptyToNull(twoFactor) };
    return this.action('authenticate_mega', args, 'Mega Auth response:', 'Mega Auth error:');
  }

  mount(accountId: string, letter: string, customName?: string | null): Promise<ActionResult> {
    const args = { provider: accountId, letter, customName: emptyToNull(customName) };
    return this.action('mount_drive', args, 'Mount response:', 'Mount error:');
  }

  unmount(accountId: string): Promise<ActionResult> {
    return this.action('unmount_drive', { provider: accountId }, 'Unmount response:', 'Unmount error:');
  }

  /** Signs the account in again and brings its drive back on the letter; the drive's other settings stay. */
  signInAgain(accountId: string, letter: string): Promise<ActionResult> {
    return this.action(
      'sign_in_again',
      { provider: accountId, letter },
      'Sign in again response:',
      'Sign in again error:',
    );
  }

  logout(accountId: string): Promise<ActionResult> {
    return this.action('logout', { provider: accountId }, null, 'Logout error:');
  }

  /** What waits to be uploaded from the account's drive; null when the core cannot say. */
  async pendingUploads(accountId: string): Promise<PendingUploads | null> {
    try {
      const result = (await this.invoke('pending_uploads', { provider: accountId })) as Record<string, JsonValue>;
      const { files, bytes, unsentFolder } = result ?? {};
      if (typeof files !== 'number' || typeof bytes !== 'number' || typeof unsentFolder !== 'string') return null;
      return { files, bytes, unsentFolder };
    } catch (error) {
      this.logError('Pending uploads error:', logged(error));
      return null;
    }
  }

  /** The installed engine's version and backends; null when the core cannot tell. */
  async engineInfo(): Promise<EngineInfo | null> {
    try {
      const result = await this.invoke('engine_info', {});
      if (typeof result !== 'object' || result === null || Array.isArray(result)) return null;
      const { version, backends } = result as Record<string, JsonValue>;
      if (typeof version !== 'string' || !Array.isArray(backends)) return null;
      return { version, backends: backends.filter((b): b is string => typeof b === 'string') };
    } catch (error) {
      this.logError('Engine info error:', logged(error));
      return null;
    }
  }

  /**
   * Who signed in to the account in the browser, as the core kept it: the name, null when the core
   * does not know it, undefined when the core cannot say.
   */
  async accountName(accountId: string): Promise<string | null | undefined> {
    try {
      const result = await this.invoke('account_identity', { provider: accountId });
      if (typeof result !== 'object' || result === null || Array.isArray(result)) return undefined;
      const { name } = result as Record<string, JsonValue>;
      if (typeof name === 'string' && name !== '') return name;
      return name === null ? null : undefined;
    } catch (error) {
      this.logError('Account identity error:', logged(error));
      return undefined;
    }
  }

  async checkAuth(accountId: string): Promise<AuthCheck> {
    try {
      const result = await this.invoke('check_auth', { provider: accountId });
      return { success: true, isAuthenticated: result === true };
    } catch (error) {
      this.logError('Check auth error:', logged(error));
      return { success: false, isAuthenticated: false };
    }
  }

  /**
   * Whether the letter holds a live drive. With the account id, only that account's own drive
   * counts, so a letter taken by another drive is not mistaken for this account being mounted.
   */
  async checkMount(letter: string, accountId?: string): Promise<boolean> {
    const args: Record<string, JsonValue> = { letter: letter.charAt(0) };
    if (accountId !== undefined) args.provider = accountId;
    try {
      return (await this.invoke('check_mount', args)) === true;
    } catch (error) {
      this.logError('Check mount error:', logged(error));
      return false;
    }
  }

  async getAccounts(provider: ProviderId): Promise<StoredList> {
    const result = await this.invoke('get_accounts', { kind: provider }).catch((error: unknown) => {
      throw failureText(error);
    });
    const { state, records } = (result ?? {}) as Record<string, JsonValue>;
    if (state === 'absent') return { state: 'absent' };
    if (state === 'readable' && Array.isArray(records)) {
      return { state: 'readable', records: records as unknown as AccountRecord[] };
    }
    return { state: 'unreadable' };
  }

  async saveAccounts(provider: ProviderId, records: AccountRecord[]): Promise<void> {
    await this.invoke('save_accounts', { kind: provider, records: records as unknown as JsonValue }).catch(
      (error: unknown) => {
        throw failureText(error);
      },
    );
  }

  /** Keeps a text that is no usable list as the provider's unreadable list (or a numbered copy of it). */
  async saveRawAccounts(provider: ProviderId, raw: string): Promise<void> {
    await this.invoke('save_accounts', { kind: provider, raw }).catch((error: unknown) => {
      throw failureText(error);
    });
  }

  async startNewList(provider: ProviderId): Promise<void> {
    await this.invoke('start_new_list', { kind: provider }).catch((error: unknown) => {
      throw failureText(error);
    });
  }

  /** Tells the core that every list the page kept is now its own. */
  async finishHandOver(): Promise<void> {
    await this.invoke('finish_hand_over', {}).catch((error: unknown) => {
      throw failureText(error);
    });
  }

  /** Whether this page was started to hand its own lists over; a desktop without the question says no. */
  async isHandOver(): Promise<boolean> {
    try {
      return (await this.invoke('app|hand-over', {})) === true;
    } catch {
      return false;
    }
  }
}
