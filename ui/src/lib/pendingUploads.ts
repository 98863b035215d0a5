import type { PendingUploads } from './commandClient';

/** How often a shown card asks what waits to be uploaded. */
export const PENDING_POLL_MS = 2000;

/** A size as the file manager shows it: "512 B", "1.5 MB". */
export function formatSize(bytes: number): string {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = unit === 0 || value >= 10 ? Math.round(value).toString() : value.toFixed(1);
  return `${shown} ${units[unit]}`;
}

const files = (n: number) => (n === 1 ? '1 file' : `${n} files`);

export const PENDING_TEXTS = {
  line: (p: PendingUploads) => `${files(p.files)} waiting to upload (${formatSize(p.bytes)})`,
  unmount: (n: number) =>
    `${files(n)} of this drive ${n === 1 ? 'is' : 'are'} still uploading. Unmount now and they will upload the next time it is mounted.`,
  logout: (n: number, folder: string) =>
    `${files(n)} of this drive ${n === 1 ? 'is' : 'are'} still uploading. Log out now and they will be moved to ${folder} instead of being uploaded.`,
} as const;
