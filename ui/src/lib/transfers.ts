import type { JsonValue } from './invoke';

/** The core's event with a drive's transfer figures, sent once a second while the window is shown. */
export const TRANSFER_STATUS_EVENT = 'transfer-status';

/** What moves through one drive, as the core's transfer_status answers it. */
export interface TransferStatus {
  /** False for a drive whose engine cannot say (mounted by an earlier version): it shows no progress. */
  available: boolean;
  /** The engine did not answer in time: these are the last figures it gave. */
  old: boolean;
  uploads: { files: number; bytes: number; total: number; speed: number; secondsLeft: number | null };
  downloads: { name: string; percentage: number }[];
  /** Uploads waiting for their turn. */
  queued: number;
  erroredFiles: number;
  failingFile: string;
  outOfSpace: boolean;
}

/** One line of a card's transfers, with its progress in percent when it has a bar. */
export interface TransferLine {
  kind: 'upload' | 'download' | 'failing' | 'old';
  text: string;
  percent?: number;
}

const num = (value: JsonValue | undefined, fallback = 0) =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;
const obj = (value: JsonValue | undefined): Record<string, JsonValue> =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? value : {};

/** Reads a transfer-status payload ({provider, status}); null when it is not one. */
export function parseTransferEvent(payload: JsonValue): { provider: string; status: TransferStatus } | null {
  const { provider, status } = obj(payload);
  if (typeof provider !== 'string') return null;
  const s = obj(status);
  const uploads = obj(s.uploads);
  const left = uploads.secondsLeft;
  return {
    provider,
    status: {
      available: s.available === true,
      old: s.old === true,
      uploads: {
        files: num(uploads.files),
        bytes: num(uploads.bytes),
        total: num(uploads.total),
        speed: num(uploads.speed),
        secondsLeft: typeof left === 'number' && Number.isFinite(left) ? left : null,
      },
      downloads: (Array.isArray(s.downloads) ? s.downloads : []).map((d) => ({
        name: String(obj(d).name ?? ''),
        percentage: num(obj(d).percentage),
      })),
      queued: num(s.queued),
      erroredFiles: num(s.erroredFiles),
      failingFile: typeof s.failingFile === 'string' ? s.failingFile : '',
      outOfSpace: s.outOfSpace === true,
    },
  };
}

/** A size in powers of 1000, as the transfer lines say it: "512 B", "2.5 MB", "45 MB". */
export function transferSize(bytes: number): string {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const shown = unit === 0 || Math.round(value * 10) / 10 >= 10 ? Math.round(value).toString() : value.toFixed(1);
  return `${shown} ${units[unit]}`;
}

/** The time left, rounded to what a person plans by: "35 s", "3 min", "1 h 20 min", "12 h". */
export function timeLeftText(seconds: number): string {
  const s = Math.max(1, Math.ceil(seconds));
  if (s < 60) {
    // Up to the next 5 s: a countdown that jumps each second says nothing more.
    const rounded = Math.max(5, Math.ceil(s / 5) * 5);
    if (rounded < 60) return `${rounded} s`;
  }
  if (s < 3600 - 30) return `${Math.max(1, Math.floor((s + 30) / 60))} min`;
  if (s >= 10 * 3600 - 1800) return `${Math.floor((s + 1800) / 3600)} h`;
  const tens = Math.floor((s + 300) / 600);
  const hours = Math.floor(tens / 6);
  const minutes = (tens % 6) * 10;
  return minutes === 0 ? `${hours} h` : `${hours} h ${minutes} min`;
}

const files = (n: number) => (n === 1 ? '1 file' : `${n} files`);

/**
 * What a card says of its drive's transfers: the uploads that move (the queued ones counted with
 * them), the reads from the cloud, the uploads that keep failing, and a note when the figures are
 * old. Empty when nothing moves or fails: the card then shows what waits to upload, as before.
 */
export function transferLines(status: TransferStatus | null): TransferLine[] {
  if (!status?.available) return [];
  const lines: TransferLine[] = [];
  const { uploads } = status;
  if (uploads.files > 0) {
    let text = `Uploading ${files(uploads.files + Math.max(0, status.queued))}: ${transferSize(uploads.bytes)} of ${transferSize(uploads.total)}`;
    if (uploads.speed > 0) {
      text += `, ${transferSize(uploads.speed)}/s`;
      if (uploads.secondsLeft !== null) text += `, about ${timeLeftText(uploads.secondsLeft)} left`;
    }
    const percent = uploads.total > 0 ? Math.min(100, (uploads.bytes / uploads.total) * 100) : 0;
    lines.push({ kind: 'upload', text, percent });
  }
  const { downloads } = status;
  if (downloads.length === 1) {
    const [only] = downloads;
    lines.push({ kind: 'download', text: `Downloading ${only.name}: ${only.percentage} %`, percent: only.percentage });
  } else if (downloads.length > 1) {
    const average = Math.floor(downloads.reduce((sum, d) => sum + d.percentage, 0) / downloads.length);
    lines.push({ kind: 'download', text: `Downloading ${downloads.length} files: ${average} %`, percent: average });
  }
  const failing = status.erroredFiles;
  if (failing > 0) {
    let text = failing === 1 ? '1 upload keeps failing' : `${failing} uploads keep failing`;
    if (status.failingFile) text += failing === 1 ? `: ${status.failingFile}` : `, among them ${status.failingFile}`;
    lines.push({
      kind: 'failing',
      text: `${text}. Halvora keeps trying; check the connection and the space left in the cloud.`,
    });
  }
  if (lines.length > 0 && status.old) lines.push({ kind: 'old', text: 'Not updated: the drive does not answer.' });
  return lines;
}

/** Halvora's bandwidth limits in MB/s (1 MB = 1,000,000 bytes); null: no limit that way. */
export interface TransferLimits {
  upload: number | null;
  download: number | null;
}

/** The largest limit the core takes, far above any link. */
export const LARGEST_LIMIT = 100000;

/**
 * A limit as typed in the Settings dialog, for the direction its text names: a number of MB/s above
 * 0 ("2.5", or "2,5"). @return the number, or the text that says what is wrong.
 */
export function limitValue(typed: string, direction: 'upload' | 'download'): number | string {
  const text = typed.trim().replace(',', '.');
  const value = /^\d+(\.\d+)?$|^\.\d+$/.test(text) ? Number(text) : NaN;
  if (!Number.isFinite(value) || value <= 0 || value > LARGEST_LIMIT)
    return `The ${direction} limit must be a number of MB/s above 0 and at most ${LARGEST_LIMIT}, such as 2.5. Correct it, or turn the limit off.`;
  return value;
}
