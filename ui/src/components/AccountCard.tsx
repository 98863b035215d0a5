import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { identityLine } from '../lib/accountIdentity';
import type { AccountRecord } from '../lib/accounts';
import { CardController, MESSAGES, type CardState } from '../lib/cardController';
import type { CommandClient } from '../lib/commandClient';
import { desktop } from '../lib/desktop';
import type { DataRegion, Provider } from '../lib/providers';
import type { WindowShown } from '../lib/windowShown';
import { CardName } from './CardName';
import { useCardFocus } from './cardFocus';
import { DriveWarning, SignInAgainButton, useDriveState } from './DriveHealth';
import { CheckIcon, CloseIcon, FolderIcon, Spinner } from './icons';
import { Logo } from './Logo';
import { MegaForm, NO_MEGA_FIELDS, type MegaFields } from './MegaForm';
import { usePendingGuard, usePendingUploads } from './PendingUploads';
import { RegionPicker } from './RegionPicker';
import { TransferLines } from './TransferLine';

export interface CardProps {
  provider: Provider;
  record: AccountRecord;
  client: CommandClient;
  openDriveLabel: string;
  onRemove: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onRegionChange?: (id: string, region: DataRegion) => void;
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
  const [megaFields, setMegaFields] = useState<MegaFields>(NO_MEGA_FIELDS);
  const [openError, setOpenError] = useState('');
  const savedName = useRef(nameOf(record));
  savedName.current = nameOf(record);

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
  const { cardRef, codeField, fromHere } = useCardFocus(busy, state);

  // An action started here keeps the focus in the card; a failed open is shown until the next action.
  const act = (action: () => void) => {
    fromHere();
    setOpenError('');
    action();
  };

  const rename = (name: string) => {
    onRename(record.id, name);
    act(() => void controller?.renamed(name));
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

  const primaryLabel = busy ?? (authenticated ? `Mount ${letter}: Drive` : 'Connect Account');
  const showLogout = authenticated && (status === 'idle' || status === 'error' || status === 'connected');
  const signingIn = !authenticated && status === 'idle';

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
        <CardName saved={nameOf(record)} onSave={rename} />
        <span className="card-header-end">
          {signingIn && (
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

      {/* One line each: what went wrong, the drive's health, the uploads still to go, the connection. */}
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

      {provider.regions && signingIn && (
        <RegionPicker
          regions={provider.regions}
          value={record.region}
          onChange={(region) => onRegionChange?.(record.id, region)}
        />
      )}

      {mega && !authenticated ? (
        <MegaForm
          client={client}
          state={state}
          busy={busy}
          colour={provider.colour}
          fields={megaFields}
          onFieldsChange={setMegaFields}
          onSubmit={() => act(() => void controller?.megaSubmit(megaFields, savedName.current))}
          codeField={codeField}
        />
      ) : (
        <div className="card-buttons">
          <SignInAgainButton state={state} colour={provider.colour} onClick={() => void controller?.signInAgain()} />
          {status !== 'connected' && state.drive !== 'needs-sign-in' && (
            <button
              type="button"
              className="button primary"
              style={{ backgroundColor: provider.colour }}
              disabled={busy !== null}
              aria-busy={busy !== null}
              onClick={() =>
                act(
                  () =>
                    void (mega
                      ? controller?.megaSubmit(megaFields, savedName.current)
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
