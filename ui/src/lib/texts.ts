import type { Platform } from './desktop';

/** Texts that name Windows-only things read differently where the page runs on Linux. */
export function platformTexts(platform: Platform) {
  const linux = platform === 'linux';
  return {
    aboutSentence: linux
      ? 'The ultimate solution for seamlessly mounting all your cloud storage accounts directly into your file manager as local folders.'
      : 'The ultimate solution for seamlessly mounting all your cloud storage accounts directly into your Windows File Explorer as local native drives.',
    helpDrive: linux
      ? 'Once connected, the app mounts your cloud as a folder in your file manager (e.g., ~/Halvora/G). You can also set a custom drive name.'
      : 'Once connected, the app mounts your cloud as a real Hard Drive inside Windows File Explorer (e.g., G:). You can also set a custom drive name.',
    openDrive: linux ? 'Open in File Manager' : 'Open in Explorer',
  };
}

export const CLOSE_DIALOG_TEXT =
  'Do you want to hide the app to the System Tray, or completely quit? Hiding it will keep your cloud drives connected in the background.';

export const HELP_PARAGRAPHS = (helpDrive: string): readonly [string, string][] => [
  [
    '1. Select & Connect:',
    'Choose your cloud provider from the sidebar (Google Drive, OneDrive, Dropbox, Mega, pCloud, or Yandex) and click "Connect" to authorize.',
  ],
  ['2. Native Virtual Drive:', helpDrive],
  [
    '3. Ultra-Fast Operations:',
    'Just like a local pendrive, you can seamlessly copy, cut, paste, delete, and move files natively. The background engine handles syncing extremely smoothly.',
  ],
  [
    '4. Direct Streaming:',
    'No need to download first. Directly play movies or open large files straight from the cloud drive without any lag.',
  ],
];

export const APP_VERSION = '5.21.0';
