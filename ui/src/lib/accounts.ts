import { PROVIDERS, type PcloudRegion, type Provider, type ProviderId } from './providers';

/** One account as the page stores it. Keys this page does not know are kept as they were. */
export interface AccountRecord {
  id: string;
  letter: string;
  customName?: string;
  region?: PcloudRegion;
  [other: string]: unknown;
}

/** What a stored list holds when it is read: the records, nothing yet, or a value that cannot be used. */
export type StoredList =
  { state: 'absent' } | { state: 'readable'; records: AccountRecord[] } | { state: 'unreadable'; raw: string };

/** The part of the page's local storage the account lists use. */
export type ListStorage = Pick<Storage, 'getItem' | 'setItem'>;

export const storageKey = (provider: ProviderId) => `${provider}_accounts`;
export const unreadableKey = (provider: ProviderId) => `${storageKey(provider)}_unreadable`;

/** The storage keys in the order the auto-mount pass takes them. */
export const STORAGE_KEYS = PROVIDERS.map((p) => storageKey(p.id));

const isRecord = (value: unknown): value is AccountRecord =>
  typeof value === 'object' &&
  value !== null &&
  !Array.isArray(value) &&
  typeof (value as AccountRecord).id === 'string' &&
  typeof (value as AccountRecord).letter === 'string' &&
  /^[A-Z]$/.test((value as AccountRecord).letter);

/**
 * Parses a stored list. The list is usable only as a whole: one bad element makes all of it
 * unreadable, since dropping that element and storing the rest would lose it for good.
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

export function readList(storage: ListStorage, provider: ProviderId): StoredList {
  const raw = storage.getItem(storageKey(provider));
  if (raw === null) return { state: 'absent' };
  const records = parseList(raw);
  return records ? { state: 'readable', records } : { state: 'unreadable', raw };
}

export function writeList(storage: ListStorage, provider: ProviderId, records: AccountRecord[]): void {
  storage.setItem(storageKey(provider), JSON.stringify(records));
}

export function defaultList(provider: Provider): AccountRecord[] {
  return [{ id: `${provider.id}-1`, letter: provider.fallbackLetter }];
}

/**
 * Loads a provider's list for its panel: a missing list becomes the one-record default, stored at
 * once; an unreadable one is left exactly as it is.
 */
export function loadList(storage: ListStorage, provider: Provider): StoredList & { state: 'readable' | 'unreadable' } {
  const stored = readList(storage, provider.id);
  if (stored.state !== 'absent') return stored;
  const records = defaultList(provider);
  writeList(storage, provider.id, records);
  return { state: 'readable', records };
}

/**
 * The first free key for a copy of an unreadable list: the provider's "_unreadable" key, then the
 * same with "_2", "_3", ... so that no earlier copy is ever overwritten.
 */
export function backupKey(storage: ListStorage, provider: ProviderId): string {
  const base = unreadableKey(provider);
  if (storage.getItem(base) === null) return base;
  let n = 2;
  while (storage.getItem(`${base}_${n}`) !== null) n += 1;
  return `${base}_${n}`;
}

/** Starts a new default list after keeping the unreadable value under a key of its own. */
export function startNewList(storage: ListStorage, provider: Provider): AccountRecord[] {
  const raw = storage.getItem(storageKey(provider.id));
  if (raw !== null) storage.setItem(backupKey(storage, provider.id), raw);
  const records = defaultList(provider);
  writeList(storage, provider.id, records);
  return records;
}

/**
 * The letters every readable stored list uses, the provider's own included. A list that is not
 * stored yet holds its default record as soon as its panel is shown, so it counts with that letter.
 */
export function lettersInUse(storage: ListStorage): Set<string> {
  const used = new Set<string>();
  for (const provider of PROVIDERS) {
    const stored = readList(storage, provider.id);
    if (stored.state === 'readable') for (const record of stored.records) used.add(record.letter);
    else if (stored.state === 'absent') for (const record of defaultList(provider)) used.add(record.letter);
  }
  return used;
}

/** The first letter of the provider's order that is not used, else the provider's fallback letter. */
export function allocateLetter(provider: Provider, used: ReadonlySet<string>): string {
  for (const letter of provider.letterOrder) if (!used.has(letter)) return letter;
  return provider.fallbackLetter;
}

export function newAccountId(provider: ProviderId, now: number): string {
  return provider === 'pcloud' ? `pcloud-us-${now}` : `${provider}-${now}`;
}

export function regionAccountId(region: PcloudRegion, now: number): string {
  return `pcloud-${region}-${now}`;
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
  if (provider.id === 'pcloud') record.region = 'us';
  return [...records, record];
}

export const removeAccount = (records: AccountRecord[], id: string) => records.filter((r) => r.id !== id);

export const renameAccount = (records: AccountRecord[], id: string, customName: string) =>
  records.map((r) => (r.id === id ? { ...r, customName } : r));

export function changeRegion(records: AccountRecord[], id: string, region: PcloudRegion, now: number) {
  const newId = uniqueId(records, (t) => regionAccountId(region, t), now);
  return records.map((r) => (r.id === id ? { ...r, id: newId, region } : r));
}

/** Two accounts made within the same millisecond still get ids of their own. */
function uniqueId(records: AccountRecord[], make: (time: number) => string, now: number): string {
  let time = now;
  while (records.some((r) => r.id === make(time))) time += 1;
  return make(time);
}
