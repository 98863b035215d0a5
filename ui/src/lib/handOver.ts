import { defaultList, parseList, storageKey } from './accounts';
import type { CommandClient } from './commandClient';
import { PROVIDERS, type ProviderId } from './providers';

/** The page's local storage, as far as the hand-over reads it. It is never written or cleared. */
export type PageStorage = Pick<Storage, 'getItem' | 'key' | 'length'>;

export type HandOverCalls = Pick<CommandClient, 'saveAccounts' | 'saveRawAccounts' | 'finishHandOver'>;

type Log = (label: string, value?: unknown) => void;

/**
 * The keys of the copies the page kept of a provider's unreadable lists, oldest first:
 * "<provider>_accounts_unreadable", then "_2", "_3", ... in the order of their numbers.
 */
export function unreadableCopyKeys(storage: PageStorage, provider: ProviderId): string[] {
  const pattern = new RegExp(`^${storageKey(provider)}_unreadable(?:_([0-9]+))?$`);
  const found: [number, string][] = [];
  for (let i = 0; i < storage.length; i += 1) {
    const key = storage.key(i);
    const match = key === null ? null : pattern.exec(key);
    if (key !== null && match) found.push([match[1] === undefined ? 1 : Number(match[1]), key]);
  }
  return found.sort((a, b) => a[0] - b[0]).map(([, key]) => key);
}

/**
 * Hands every list the page kept over to the core: a readable list as records; a list that cannot
 * be read, or that the core refuses, as raw text that the core keeps as an unreadable list; and the
 * page's copies of unreadable lists as raw text too, which the core keeps as numbered copies. Only
 * when every list was taken is the hand-over finished. Nothing in the page's storage changes.
 * @returns whether the hand-over was finished.
 */
export async function handOver(
  storage: PageStorage,
  calls: HandOverCalls,
  logError: Log = (label, value) => console.error(label, value),
): Promise<boolean> {
  let complete = true;
  const attempt = async (what: string, call: () => Promise<void>) => {
    try {
      await call();
      return true;
    } catch (error) {
      logError(`Could not hand over ${what}:`, error);
      complete = false;
      return false;
    }
  };
  for (const provider of PROVIDERS) {
    const key = storageKey(provider.id);
    const raw = storage.getItem(key);
    const copies = unreadableCopyKeys(storage, provider.id);
    if (raw !== null) {
      const records = parseList(raw);
      let kept = false;
      if (records) {
        try {
          await calls.saveAccounts(provider.id, records);
          kept = true;
        } catch (error) {
          // Kept as it was, to be seen as an unreadable list rather than lost.
          logError(`The list ${key} was refused, so it is handed over as it is:`, error);
        }
      }
      if (!kept) await attempt(key, () => calls.saveRawAccounts(provider.id, raw));
    } else if (copies.length > 0) {
      // The copies are copies: the list itself is the default one the page would have shown.
      await attempt(key, () => calls.saveAccounts(provider.id, defaultList(provider)));
    }
    for (const copy of copies) {
      const text = storage.getItem(copy);
      if (text !== null) await attempt(copy, () => calls.saveRawAccounts(provider.id, text));
    }
  }
  if (!complete) return false;
  return attempt('the end of the hand-over', () => calls.finishHandOver());
}

/**
 * Runs the hand-over when the desktop started this page for it; otherwise does nothing. Either way
 * it resolves once the lists may be shown.
 */
export async function handOverIfAsked(
  client: Pick<CommandClient, 'isHandOver'> & HandOverCalls,
  storage: PageStorage,
  log: Log = (label) => console.log(label),
): Promise<void> {
  if (!(await client.isHandOver())) return;
  const finished = await handOver(storage, client);
  log(finished ? 'The account lists were handed over.' : 'The hand-over of the account lists is not complete.');
}
