import { parseList, STORAGE_KEYS, type ListStorage } from './accounts';
import type { CommandClient } from './commandClient';

type Log = (label: string, value?: unknown) => void;

/**
 * Brings back the drive of every authorized account after a start: the stored lists in the
 * sidebar's order, their records one after another. Each drive is mounted under its saved name,
 * as the cards mount it. A list that cannot be read is logged and skipped, never changed.
 */
export async function autoMountPass(
  storage: ListStorage,
  client: CommandClient,
  log: Log = (label) => console.log(label),
  logError: Log = (label, value) => console.error(label, value),
): Promise<void> {
  for (const key of STORAGE_KEYS) {
    try {
      const raw = storage.getItem(key);
      if (raw === null) continue;
      const records = parseList(raw);
      if (!records) throw new Error('The saved list is not a list of accounts with an id and a drive letter each');
      for (const record of records) {
        const auth = await client.checkAuth(record.id);
        if (!(auth.success && auth.isAuthenticated)) continue;
        if (await client.checkMount(record.letter, record.id)) continue;
        log(`Global AutoMount: Mounting ${record.id} to ${record.letter}:`);
        const name = typeof record.customName === 'string' ? record.customName : undefined;
        await client.mount(record.id, record.letter, name);
      }
    } catch (error) {
      logError(`Global AutoMount error for ${key}:`, error);
    }
  }
}
