import { useEffect, useState } from 'react';
import type { CommandClient, PendingUploads } from '../lib/commandClient';
import { desktop, WINDOW_STATE_EVENT, type WindowState } from '../lib/desktop';
import { PENDING_POLL_MS, PENDING_TEXTS } from '../lib/pendingUploads';
import { InfoIcon } from './icons';
import { ModalDialog } from './ModalDialog';

/** Whether the window is shown; a hidden window's cards ask the core nothing. */
function useWindowVisible(): boolean {
  const [visible, setVisible] = useState(true);
  useEffect(() => {
    let live = true;
    let stop: (() => void) | undefined;
    desktop.window.isVisible().then(
      (shown) => live && setVisible(shown),
      () => undefined,
    );
    desktop.events
      .listen<WindowState>(WINDOW_STATE_EVENT, (state) => setVisible(Boolean(state?.visible)))
      .then(
        (unlisten) => (live ? (stop = unlisten) : unlisten()),
        (error: unknown) => console.error('Window state error:', error),
      );
    return () => {
      live = false;
      stop?.();
    };
  }, []);
  return visible;
}

/** What the account's drive still has to upload, asked every 2 seconds while the window is shown. */
export function usePendingUploads(client: CommandClient, accountId: string, active: boolean): PendingUploads | null {
  const visible = useWindowVisible();
  const [pending, setPending] = useState<PendingUploads | null>(null);
  useEffect(() => {
    if (!active || !visible) return;
    let live = true;
    const ask = () =>
      void client.pendingUploads(accountId).then((answer) => {
        if (live) setPending(answer);
      });
    ask();
    const timer = window.setInterval(ask, PENDING_POLL_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [client, accountId, active, visible]);
  return active ? pending : null;
}

export function PendingLine({ pending }: { pending: PendingUploads | null }) {
  if (!pending || pending.files <= 0) return null;
  return <p className="status-pending">{PENDING_TEXTS.line(pending)}</p>;
}

export type GuardedAction = 'unmount' | 'logout';

/** Asks before an unmount or a logout that would cut uploads short. */
export function PendingWarning({
  action,
  pending,
  onConfirm,
  onCancel,
}: {
  action: GuardedAction;
  pending: PendingUploads;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const unmount = action === 'unmount';
  return (
    <ModalDialog title="Files still uploading" icon={<InfoIcon size={18} />} onClose={onCancel}>
      <p className="dialog-text">
        {unmount ? PENDING_TEXTS.unmount(pending.files) : PENDING_TEXTS.logout(pending.files, pending.unsentFolder)}
      </p>
      <div className="dialog-buttons">
        <button type="button" className="button text-red" onClick={onConfirm}>
          {unmount ? 'Unmount' : 'Logout'}
        </button>
        <button type="button" className="button filled-blue" data-autofocus onClick={onCancel}>
          Cancel
        </button>
      </div>
    </ModalDialog>
  );
}

/**
 * Runs an unmount or a logout, first asking when the drive still has files to upload. The count is
 * asked afresh: the card's line may be two seconds old.
 */
export function usePendingGuard(client: CommandClient, accountId: string) {
  const [asking, setAsking] = useState<{ action: GuardedAction; pending: PendingUploads; run: () => void } | null>(
    null,
  );
  const guard = (action: GuardedAction, run: () => void) => {
    void client.pendingUploads(accountId).then((pending) => {
      if (pending && pending.files > 0) setAsking({ action, pending, run });
      else run();
    });
  };
  const dialog = asking && (
    <PendingWarning
      action={asking.action}
      pending={asking.pending}
      onConfirm={() => {
        setAsking(null);
        asking.run();
      }}
      onCancel={() => setAsking(null)}
    />
  );
  return { guard, dialog };
}
