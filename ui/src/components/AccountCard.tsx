import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { identityLine } from '../lib/accountIdentity';
import type { AccountRecord } from '../lib/accounts';
import { CardController, MESSAGES, type CardState } from '../lib/cardController';
import { megaUnsupportedText, type CommandClient } from '../lib/commandClient';
import { desktop } from '../lib/desktop';
import { PCLOUD_REGIONS, type PcloudRegion, type Provider } from '../lib/providers';
import type { WindowShown } from '../lib/windowShown';
import { DriveWarning, SignInAgainButton, useDriveState } from './DriveHealth';
import { CheckIcon, CloseIcon, FolderIcon, Spinner } from './icons';
import { Logo } from './Logo';
import { usePendingGuard, usePendingUploads } from './PendingUploads';
import { TransferLines } from './TransferLine';

export interface CardProps {
  provider: Provider;
  record: AccountRecord;
  client: CommandClient;
  openDriveLabel: string;
  onRemove: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onRegionChange?: (id: string, region: PcloudRegion) => void;
  /** When given, a connected card looks again whether it still is each time the window is shown. */
  windowShown?: WindowShown;
}

const CHECKING: CardState = { status: 'checking', authenticated: false, message: '', twoFactorStep: false };
const nameOf = (record: AccountRecord) => (typeof record.customName === 'string' ? record.customName : '');

function busyLabel(state: CardState): string | null {
  if (state.status === 'checking') return 'Checking...';
  if (state.status === 'authenticating') return 'Authenticating...';
  if (state.status === 'mounting') return 'Mounting Drive...';
  return null;
}

/** One account of a provider: its drive letter and name, its state and what can be done with it now. */
export function AccountCard({
  provider,
  record,
  client,
  openDriveLabel,
  onRemove,
  onRename,
  onRegionChange,
  windowShown,
}: CardProps) {
  const mega = provider.kind === 'credentials';
  const [controller, setController] = useState<CardController | null>(null);
  const [editedName, setEditedName] = useState(nameOf(record));
  const [form, setForm] = useState({ email: '', password: '', code: '' });
  const [openError, setOpenError] = useState('');
  const savedName = useRef(nameOf(record));
  savedName.current = nameOf(record);
  const cardRef = useRef<HTMLElement>(null);
  const codeField = useRef<HTMLInputElement>(null);
  // Set when an action starts from a control of this card: focus then stays in the card.
  const keepFocus = useRef(false);
  // An engine without the Mega backend cannot connect the account: said before anyone types a password.
  const [engineNotice, setEngineNotice] = useState<string | null>(null);
  useEffect(() => {
    if (!mega) return;
    let current = true;
    void client.engineInfo().then((info) => {
      if (current && info && !info.backends.includes('mega')) setEngineNotice(megaUnsupportedText(info.version));
    });
    return () => {
      current = false;
    };
  }, [client, mega]);

  // A new status check for every account id and letter; replies meant for an older one are dropped.
  useEffect(() => {
    const next = new CardController(client, record.id, record.letter);
    setController(next);
    void next.statusCheck(savedName.current);
    return () => next.dispose();
  }, [client, record.id, record.letter]);

  useEffect(() => {
    if (!controller || !windowShown) return;
    return windowShown.subscribe(() => void controller.recheck());
  }, [controller, windowShown]);

  useDriveState(controller, provider.name);

  const state = useSyncExternalStore(
    (listener) => controller?.subscribe(listener) ?? (() => undefined),
    () => controller?.state ?? CHECKING,
  );
  const { status, authenticated, message } = state;
  const pending = usePendingUploads(client, record.id, authenticated);
  // Asked again when a sign-in (a first one, or "Sign in again") ends with the drive connected.
  const accountName = useAccountName(client, record.id, authenticated && !mega, status === 'connected');
  const { guard, dialog: pendingDialog } = usePendingGuard(client, record.id);
  const letter = record.letter;
  const busy = busyLabel(state);
  const nameChanged = editedName !== nameOf(record);

  // Where the keyboard focus goes when the control that had it goes away or is disabled by an
  // action of this card: the card itself while it is busy, then its next control (the code field
  // when the two-factor step is open, else its first button).
  useLayoutEffect(() => {
    const root = cardRef.current;
    if (!root || !keepFocus.current) return;
    const active = document.activeElement as HTMLElement | null;
    const lost = !active || active === document.body || active === root || (active as HTMLButtonElement).disabled;
    if (!lost) {
      if (!root.contains(active)) keepFocus.current = false;
      return;
    }
    if (busy !== null) {
      root.focus();
      return;
    }
    keepFocus.current = false;
    const next =
      (state.twoFactorStep ? codeField.current : null) ??
      root.querySelector<HTMLElement>('.card-buttons button:not(:disabled), .mega-form button:not(:disabled)');
    (next ?? root).focus();
  }, [busy, status, authenticated, state.twoFactorStep]);

  // The code field takes the focus when the two-factor step appears, and again after a wrong code.
  useEffect(() => {
    if (state.twoFactorStep && status === 'error') codeField.current?.focus();
  }, [state.twoFactorStep, status, state.message]);

  // An action started here keeps the focus in the card; a failed open is shown until the next action.
  const act = (action: () => void) => {
    keepFocus.current = cardRef.current?.contains(document.activeElement) ?? false;
    setOpenError('');
    action();
  };

  const save = () => {
    if (!nameChanged) return;
    onRename(record.id, editedName);
    act(() => void controller?.renamed(editedName));
  };

  const openDrive = () => {
    setOpenError('');
    desktop.app
      .driveFolder(letter)
      .then((folder) => desktop.opener.openPath(folder))
      .catch((error: unknown) => {
        console.error('Open drive folder error:', error);
        setOpenError(typeof error === 'string' ? error : error instanceof Error ? error.message : String(error));
      });
  };

  const primaryLabel =
    busy ?? (authenticated ? `Mount ${letter}: Drive` : mega ? submitLabel(state) : 'Connect Account');
  const showLogout = authenticated && (status === 'idle' || status === 'error' || status === 'connected');
  const primaryDisabled = busy !== null || (mega && !authenticated && engineNotice !== null);

  return (
    <section
      className="card"
      aria-label={`Account (${letter}:)`}
      data-account={record.id}
      data-status={status}
      ref={cardRef}
      tabIndex={-1}
    >
      <div className="card-header">
        <Logo svg={provider.logo} label={provider.cardAlt} size={20} />
        <h3 className="card-title">Account ({letter}:)</h3>
        <input
          className="name-field"
          type="text"
          placeholder="Custom Mount Name"
          aria-label="Custom Mount Name"
          value={editedName}
          onChange={(e) => setEditedName(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && save()}
        />
        {nameChanged && (
          <button type="button" className="save-button" onClick={save}>
            Save
          </button>
        )}
        <span className="card-header-end">
          {status === 'idle' && !authenticated && (
            <button
              type="button"
              className="remove-button"
              aria-label={`Remove account (${letter}:)`}
              title="Remove account"
              onClick={() => onRemove(record.id)}
            >
              <CloseIcon size={16} />
            </button>
          )}
        </span>
      </div>

      {/* Always there, empty while nobody is signed in, so that the card keeps its height. */}
      {!mega && <p className="account-identity">{identityLine(accountName) || '\u00a0'}</p>}

      <div className="status-line" aria-live="polite">
        {status === 'error' && <p className="status-error">{message}</p>}
        {status === 'error' && state.signInFailed && <p className="status-hint">{MESSAGES.signInHint}</p>}
        <DriveWarning state={state} />
        <TransferLines accountId={record.id} pending={pending} />
        {status === 'connected' && state.drive !== 'restarting' && (
          <p className="status-ok">
            <CheckIcon size={16} />
            Successfully connected and mounted to {letter}: drive!
          </p>
        )}
        {status === 'connected' && openError && <p className="status-error">{openError}</p>}
      </div>
      {/* What the card is busy with is only on its button; a screen reader hears it from here. */}
      <p className="visually-hidden" role="status">
        {busy ?? ''}
      </p>

      {provider.id === 'pcloud' && status === 'idle' && !authenticated && (
        <label className="region-row">
          <span>Data Region:</span>
          <select
            value={record.region === 'eu' ? 'eu' : 'us'}
            onChange={(e) => onRegionChange?.(record.id, e.target.value as PcloudRegion)}
          >
            {PCLOUD_REGIONS.map((r) => (
              <option key={r.value} value={r.value}>
                {r.label}
              </option>
            ))}
          </select>
        </label>
      )}

      {mega && !authenticated && engineNotice && (
        <p className="engine-notice" role="status">
          {engineNotice}
        </p>
      )}
      {mega && !authenticated ? (
        <form
          className="mega-form"
          onSubmit={(e) => {
            e.preventDefault();
            act(() => void controller?.megaSubmit(form, savedName.current));
          }}
        >
          <label className="field">
            <span>Email</span>
            <input
              type="email"
              required
              placeholder="you@example.com"
              autoComplete="username"
              value={form.email}
              onChange={(e) => setForm({ ...form, email: e.target.value })}
            />
          </label>
          <label className="field">
            <span>Password</span>
            <input
              type="password"
              required
              placeholder="••••••••"
              autoComplete="current-password"
              value={form.password}
              onChange={(e) => setForm({ ...form, password: e.target.value })}
            />
          </label>
          {state.twoFactorStep && (
            <label className="field">
              <span>2FA Verification Code</span>
              <input
                ref={codeField}
                type="text"
                required
                maxLength={6}
                inputMode="numeric"
                autoComplete="one-time-code"
                className="code-field"
                placeholder="123456"
                value={form.code}
                onChange={(e) => setForm({ ...form, code: e.target.value })}
              />
            </label>
          )}
          <button
            type="submit"
            className="button primary full"
            style={{ backgroundColor: provider.colour }}
            disabled={primaryDisabled}
            aria-busy={busy !== null}
          >
            {busy !== null && <Spinner size={16} />}
            {primaryLabel}
          </button>
        </form>
      ) : (
        <div className="card-buttons">
          <SignInAgainButton state={state} colour={provider.colour} onClick={() => void controller?.signInAgain()} />
          {status !== 'connected' && state.drive !== 'needs-sign-in' && (
            <button
              type="button"
              className="button primary"
              style={{ backgroundColor: provider.colour }}
              disabled={primaryDisabled}
              aria-busy={busy !== null}
              onClick={() =>
                act(
                  () =>
                    void (mega
                      ? controller?.megaSubmit(form, savedName.current)
                      : controller?.primary(savedName.current)),
                )
              }
            >
              {busy !== null && <Spinner size={16} />}
              {primaryLabel}
            </button>
          )}
          {status === 'connected' && (
            <>
              <button type="button" className="button open" onClick={openDrive}>
                <FolderIcon size={15} />
                {openDriveLabel}
              </button>
              <button
                type="button"
                className="button yellow"
                onClick={() => act(() => guard('unmount', () => void controller?.unmount()))}
              >
                Unmount
              </button>
            </>
          )}
          {showLogout && (
            <button
              type="button"
              className="button red"
              onClick={() => act(() => guard('logout', () => void controller?.logout()))}
            >
              Logout
            </button>
          )}
        </div>
      )}
      {pendingDialog}
    </section>
  );
}

/** Who signed in to a card's account, while it is signed in: see CommandClient.accountName. */
function useAccountName(
  client: CommandClient,
  accountId: string,
  signedIn: boolean,
  connected: boolean,
): string | null | undefined {
  const [name, setName] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    if (!signedIn) {
      setName(undefined);
      return;
    }
    let live = true;
    void client.accountName(accountId).then((answer) => {
      if (live) setName(answer);
    });
    return () => {
      live = false;
    };
  }, [client, accountId, signedIn, connected]);
  return signedIn ? name : undefined;
}

const submitLabel = (state: CardState) => (state.twoFactorStep ? 'Verify 2FA & Connect' : 'Connect Account');
