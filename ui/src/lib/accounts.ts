import { PROVIDERS, providerById, type DataRegion, type Provider, type ProviderId } from './providers';

/** One account as the page stores it. Keys this page does not know are kept as they were. */
export interface AccountRecord {
  id: string;
  letter: string;
  customName?: string;
  region?: DataRegion;
  [other: string]: unknown;
}

/** What a stored list holds when it is read: the records, nothing yet, or a file the core cannot use. */
export type StoredList =
  { state: 'absent' } | { state: 'readable'; records: AccountRecord[] } | { state: 'unreadable' };

/** The core's calls that keep the account lists. Each rejects with a text to show when it fails. */
export interface ListCalls {
  getAccounts(provider: ProviderId): Promise<StoredList>;
  saveAccounts(provider: ProviderId, records: AccountRecord[]): Promise<void>;
  startNewList(provider: ProviderId): Promise<void>;
}

/** The key under which the page itself kept a provider's list before the core kept them. */
export const storageKey = (provider: ProviderId) => `${provider}_accounts`;

const isRecord = (value: unknown): value is AccountRecord =>
  typeof value === 'object' &&
  value !== null &&
  !Array.isArray(value) &&
  typeof (value as AccountRecord).id === 'string' &&
  typeof (value as AccountRecord).letter === 'string' &&
  /^[A-Z]$/.test((value as AccountRecord).letter);

/**
 * Parses a list as the page kept it. The list is usable only as a whole: one bad element makes all
 * of it unreadable, since dropping that element and storing the rest would lose it for good.
 */
export function parseList(raw: string): AccountRecord[] | null {
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || !value.every(isRecord)) return null;
  return value;
}

export function defaultList(provider: Provider): AccountRecord[] {
  return [{ id: `${provider.id}-1`, letter: provider.fallbackLetter }];
}

/** A list as its panel shows it. */
export type ShownList = { state: 'readable'; records: AccountRecord[] } | { state: 'unreadable' };

/**
 * Loads a provider's list for its panel: a missing list becomes the one-record default, stored at
 * once; an unreadable one is left exactly as it is (and so is one that could not be read at all).
 */
export async function loadList(calls: ListCalls, provider: Provider): Promise<ShownList> {
  const stored = await calls.getAccounts(provider.id);
  if (stored.state !== 'absent') return stored;
  const records = defaultList(provider);
  await calls.saveAccounts(provider.id, records);
  return { state: 'readable', records };
}

/**
 * Starts a new default list; the core keeps the unreadable file under a name of its own. A list
 * that turned out readable meanwhile is shown as it is, never replaced.
 */
export async function startNewList(calls: ListCalls, provider: Provider): Promise<ShownList> {
  await calls.startNewList(provider.id);
  const stored = await calls.getAccounts(provider.id);
  if (stored.state === 'unreadable') return stored;
  if (stored.state === 'readable' && stored.records.length > 0) return stored;
  const records = defaultList(provider);
  await calls.saveAccounts(provider.id, records);
  return { state: 'readable', records };
}

/**
 * The letters every readable stored list uses, the provider's own included. A list that is not
 * stored yet holds its default record as soon as its panel is shown, so it counts with that letter.
 * A list that cannot be asked for gives none.
 */
export async function lettersInUse(calls: ListCalls): Promise<Set<string>> {
  const used = new Set<string>();
  const lists = await Promise.all(
    PROVIDERS.map((provider) => calls.getAccounts(provider.id).catch((): StoredList => ({ state: 'unreadable' }))),
  );
  PROVIDERS.forEach((provider, i) => {
    const stored = lists[i];
    if (stored.state === 'readable') for (const record of stored.records) used.add(record.letter);
    else if (stored.state === 'absent') for (const record of defaultList(provider)) used.add(record.letter);
  });
  return used;
}

/**
 * Stores a panel's changes one after another, in the order they were made: two saves sent at once
 * could reach the core in the other order.
 */
export class ListWriter {
  private last: Promise<void> = Promise.resolve();

  constructor(
    private readonly calls: ListCalls,
    private readonly provider: ProviderId,
    private readonly logError: (label: string, value: unknown) => void = (label, value) => console.error(label, value),
  ) {}

  save(records: AccountRecord[]): Promise<void> {
    this.last = this.last.then(() =>
      this.calls.saveAccounts(this.provider, records).catch((error: unknown) => {
        this.logError(`Could not save the list of ${this.provider} accounts:`, error);
      }),
    );
    return this.last;
  }

  /** Resolves once every save asked for so far has ended. */
  settled(): Promise<void> {
    return this.last;
  }
}

/** The first letter of the provider's order that is not used, else the provider's fallback letter. */
export function allocateLetter(provider: Provider, used: ReadonlySet<string>): string {
  for (const letter of provider.letterOrder) if (!used.has(letter)) return letter;
  return provider.fallbackLetter;
}

/** A new account's id; for a provider with data regions, in its default region. */
export function newAccountId(provider: ProviderId, now: number): string {
  const region = providerById(provider).regions?.[0];
  return region ? regionAccountId(provider, region.value, now) : `${provider}-${now}`;
}

export function regionAccountId(provider: ProviderId, region: DataRegion, now: number): string {
  return `${provider}-${region}-${now}`;
}

/** Appends a new account on the first free letter; letters of the other lists count as used too. */
export function addAccount(
  records: AccountRecord[],
  provider: Provider,
  otherLetters: ReadonlySet<string>,
  now: number,
): AccountRecord[] {
  const used = new Set(otherLetters);
  for (const record of records) used.add(record.letter);
  const record: AccountRecord = {
    id: uniqueId(records, (t) => newAccountId(provider.id, t), now),
    letter: allocateLetter(provider, used),
  };
  if (provider.regions) record.region = provider.regions[0].value;
  return [...records, record];
}

export const removeAccount = (records: AccountRecord[], id: string) => records.filter((r) => r.id !== id);

export const renameAccount = (records: AccountRecord[], id: string, customName: string) =>
  records.map((r) => (r.id === id ? { ...r, customName } : r));

/** Moves an account to another data region: its id names the region, so it becomes a new account. */
export function changeRegion(records: AccountRecord[], id: string, region: DataRegion, now: number) {
  // The provider's id is the text before the first "-" of an account id.
  const provider = id.split('-')[0] as ProviderId;
  const newId = uniqueId(records, (t) => regionAccountId(provider, region, t), now);
  return records.map((r) => (r.id === id ? { ...r, id: newId, region } : r));
}

/** Two accounts made within the same millisecond still get ids of their own. */
function uniqueId(records: AccountRecord[], make: (time: number) => string, now: number): string {
  let time = now;
  while (records.some((r) => r.id === make(time))) time += 1;
  return make(time);
}
