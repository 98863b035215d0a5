import { useEffect, useState } from 'react';
import type { PendingUploads } from '../lib/commandClient';
import { desktop } from '../lib/desktop';
import type { JsonValue } from '../lib/invoke';
import { parseTransferEvent, TRANSFER_STATUS_EVENT, transferLines, type TransferStatus } from '../lib/transfers';
import { PendingLine } from './PendingUploads';

/** The last transfer figures the core sent for the account's drive; null before any came. */
export function useTransferStatus(accountId: string): TransferStatus | null {
  const [status, setStatus] = useState<TransferStatus | null>(null);
  useEffect(() => {
    let live = true;
    let stop: (() => void) | undefined;
    setStatus(null);
    desktop.events
      .listen<JsonValue>(TRANSFER_STATUS_EVENT, (payload) => {
        const event = parseTransferEvent(payload);
        if (event?.provider === accountId) setStatus(event.status);
      })
      .then(
        (unlisten) => (live ? (stop = unlisten) : unlisten()),
        (error: unknown) => console.error('Transfer status error:', error),
      );
    return () => {
      live = false;
      stop?.();
    };
  }, [accountId]);
  return status;
}

/**
 * What moves through the drive, with a bar for each transfer, in place of the pending line; the
 * pending line while nothing moves.
 */
export function TransferLines({ accountId, pending }: { accountId: string; pending: PendingUploads | null }) {
  const lines = transferLines(useTransferStatus(accountId));
  if (!lines.some((line) => line.kind === 'upload' || line.kind === 'download'))
    return (
      <>
        <PendingLine pending={pending} />
        {lines.map((line) => (
          <p key={line.kind} className={`transfer-${line.kind}`}>
            {line.text}
          </p>
        ))}
      </>
    );
  return (
    <div className="transfers" data-old={lines.some((line) => line.kind === 'old') || undefined}>
      {lines.map((line) => (
        <div key={line.kind} className={`transfer-${line.kind}`}>
          <p>{line.text}</p>
          {line.percent !== undefined && (
            <progress className="transfer-bar" max={100} value={line.percent} aria-label={line.text} />
          )}
        </div>
      ))}
    </div>
  );
}
