import { describe, expect, it } from 'vitest';
import {
  limitValue,
  parseTransferEvent,
  timeLeftText,
  transferLines,
  transferSize,
  type TransferStatus,
} from './transfers';

const idle: TransferStatus = {
  available: true,
  old: false,
  uploads: { files: 0, bytes: 0, total: 0, speed: 0, secondsLeft: null },
  downloads: [],
  queued: 0,
  erroredFiles: 0,
  failingFile: '',
  outOfSpace: false,
};
const uploading = (files: number, bytes: number, total: number, speed: number, secondsLeft: number | null) => ({
  ...idle,
  uploads: { files, bytes, total, speed, secondsLeft },
});
const texts = (status: TransferStatus | null) => transferLines(status).map((line) => line.text);

describe('transfer texts', () => {
  it.each([
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1.0 KB'],
    [2_100_000, '2.1 MB'],
    [9_960_000, '10 MB'],
    [45_000_000, '45 MB'],
    [120_400_000, '120 MB'],
    [3_250_000_000, '3.3 GB'],
  ])('%d bytes read as %s', (bytes, text) => expect(transferSize(bytes)).toBe(text));

  it.each([
    [0.2, '5 s'],
    [31, '35 s'],
    [35, '35 s'],
    [56, '1 min'],
    [89, '1 min'],
    [90, '2 min'],
    [3000, '50 min'],
    [3580, '1 h'],
    [4800, '1 h 20 min'],
    [6500, '1 h 50 min'],
    [7000, '2 h'],
    [35000, '10 h'],
    [43000, '12 h'],
  ])('%d s left read as about %s', (seconds, text) => expect(timeLeftText(seconds)).toBe(text));

  it.each([
    [
      'uploads with speed and time, the queued counted',
      { ...uploading(2, 45e6, 120e6, 2.1e6, 35), queued: 1 },
      ['Uploading 3 files: 45 MB of 120 MB, 2.1 MB/s, about 35 s left'],
    ],
    [
      'one file',
      { ...uploading(1, 5e6, 20e6, 2.5e6, 6), queued: 0 },
      ['Uploading 1 file: 5.0 MB of 20 MB, 2.5 MB/s, about 10 s left'],
    ],
    ['no time at speed 0', { ...uploading(1, 0, 20e6, 0, null) }, ['Uploading 1 file: 0 B of 20 MB']],
    ['a speed but no time yet', uploading(2, 1e6, 2e6, 1e6, null), ['Uploading 2 files: 1.0 MB of 2.0 MB, 1.0 MB/s']],
    [
      'one download',
      { ...idle, downloads: [{ name: 'report.pdf', percentage: 40 }] },
      ['Downloading report.pdf: 40 %'],
    ],
    [
      'several downloads',
      {
        ...idle,
        downloads: [
          { name: 'a', percentage: 10 },
          { name: 'b', percentage: 51 },
        ],
      },
      ['Downloading 2 files: 30 %'],
    ],
    [
      'one upload keeps failing',
      { ...idle, erroredFiles: 1, failingFile: 'report.pdf' },
      [
        '1 upload keeps failing: report.pdf. Halvora keeps trying; check the connection and the space left in the cloud.',
      ],
    ],
    [
      'several keep failing',
      { ...idle, erroredFiles: 3, failingFile: 'report.pdf' },
      [
        '3 uploads keep failing, among them report.pdf. Halvora keeps trying; check the connection and the space left in the cloud.',
      ],
    ],
    [
      'old figures say so',
      { ...uploading(1, 5e6, 20e6, 0, null), old: true },
      ['Uploading 1 file: 5.0 MB of 20 MB', 'Not updated: the drive does not answer.'],
    ],
    ['only queued: the pending line shows', { ...idle, queued: 4 }, []],
    ['nothing moves', idle, []],
    ['old and idle says nothing', { ...idle, old: true }, []],
    ['an engine that cannot say', { ...uploading(1, 5, 10, 1, 5), available: false }, []],
    ['no figures yet', null, []],
  ] as [string, TransferStatus | null, string[]][])('%s', (_, status, expected) =>
    expect(texts(status)).toEqual(expected),
  );

  it('gives the uploads and the downloads a bar', () => {
    const lines = transferLines({ ...uploading(1, 5e6, 20e6, 1e6, 15), downloads: [{ name: 'r', percentage: 40 }] });
    expect(lines.map((l) => [l.kind, l.percent])).toEqual([
      ['upload', 25],
      ['download', 40],
    ]);
  });

  it('reads the core event, and nothing that is not one', () => {
    const event = parseTransferEvent({
      provider: 'gdrive-1',
      status: { available: true, old: false, uploads: { files: 1, bytes: 5, total: 10, speed: 1, secondsLeft: 5 } },
    });
    expect(event?.provider).toBe('gdrive-1');
    expect(event?.status.uploads).toEqual({ files: 1, bytes: 5, total: 10, speed: 1, secondsLeft: 5 });
    expect(event?.status.downloads).toEqual([]);
    expect(parseTransferEvent({ status: {} })).toBeNull();
    expect(parseTransferEvent('x')).toBeNull();
  });
});

describe('limits typed in the Settings dialog', () => {
  const refused = (direction: string) =>
    `The ${direction} limit must be a number of MB/s above 0 and at most 100000, such as 2.5. Correct it, or turn the limit off.`;
  it.each([
    ['2.5', 'upload', 2.5],
    [' 10 ', 'upload', 10],
    ['2,5', 'download', 2.5],
    ['.5', 'upload', 0.5],
    ['100000', 'upload', 100000],
    ['0', 'upload', refused('upload')],
    ['-1', 'download', refused('download')],
    ['', 'upload', refused('upload')],
    ['fast', 'upload', refused('upload')],
    ['1e3', 'upload', refused('upload')],
    ['100001', 'download', refused('download')],
  ] as const)('"%s" for %s', (typed, direction, expected) => expect(limitValue(typed, direction)).toBe(expected));
});
