import type { ListStorage } from './accounts';
import { autoMountPass } from './autoMount';
import type { CommandClient } from './commandClient';
import type { Desktop } from './desktop';

let started = false;

/**
 * The tasks of a page load, run once however often the page is drawn: start at login is enabled
 * (every launch refreshes it) and the auto-mount pass starts; neither waits for the other.
 */
export function runStartupTasks(desktop: Desktop, storage: ListStorage, client: CommandClient): void {
  if (started) return;
  started = true;
  desktop.autostart.enable().then(
    () => console.log('Autostart has been enabled/updated successfully.'),
    (error: unknown) => console.error('Failed to configure autostart:', error),
  );
  void autoMountPass(storage, client);
}
