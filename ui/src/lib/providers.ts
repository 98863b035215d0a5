import dropboxLogo from '../assets/providers/dropbox.svg?raw';
import gdriveLogo from '../assets/providers/gdrive.svg?raw';
import megaLogo from '../assets/providers/mega.svg?raw';
import onedriveLogo from '../assets/providers/onedrive.svg?raw';
import pcloudLogo from '../assets/providers/pcloud.svg?raw';
import yandexLogo from '../assets/providers/yandex.svg?raw';

export type ProviderId = 'gdrive' | 'onedrive' | 'dropbox' | 'mega' | 'pcloud' | 'yandex';
export type ProviderKind = 'web' | 'credentials';
/** A data region, as an account id names it ("pcloud-eu-..."). */
export type DataRegion = 'us' | 'eu';

export interface RegionChoice {
  value: DataRegion;
  label: string;
}

export interface Provider {
  id: ProviderId;
  name: string;
  kind: ProviderKind;
  /** The logo's SVG markup. */
  logo: string;
  /** Alternative text of the logo on a card. */
  cardAlt: string;
  /** Colour of a card's connect and mount button. */
  colour: string;
  intro: string;
  addLabel: string;
  /** Letters tried, in order, when an account is added. */
  letterOrder: string;
  /** The letter of the first account, and of an added one when no letter is free. */
  fallbackLetter: string;
  /**
   * For a provider that keeps accounts in one of several data regions: each with the API host that
   * serves it, the default first. The region is part of the account's id, so a card chooses it
   * before the account is connected.
   */
  regions?: readonly RegionChoice[];
}

const webIntro = (name: string, button: string, closing: string, verb = 'authentication') =>
  `${name} uses standard web ${verb}. Click "${button}" to authorize securely in your browser and ` +
  `automatically mount it to the specified drive letter. ${closing}`;

const lettersFrom = (from: string, to: string) => {
  const start = from.charCodeAt(0);
  const end = to.charCodeAt(0);
  const step = start <= end ? 1 : -1;
  let out = '';
  for (let c = start; c !== end + step; c += step) out += String.fromCharCode(c);
  return out;
};

/** The six storage locations, in the sidebar's order. */
export const PROVIDERS: readonly Provider[] = [
  {
    id: 'gdrive',
    name: 'Google Drive',
    kind: 'web',
    logo: gdriveLogo,
    cardAlt: 'G',
    colour: '#166FE0',
    intro: webIntro('Google Drive', 'Connect', 'You can add multiple accounts.'),
    addLabel: 'Add Another Google Drive Account',
    letterOrder: lettersFrom('G', 'Z'),
    fallbackLetter: 'G',
  },
  {
    id: 'onedrive',
    name: 'OneDrive',
    kind: 'web',
    logo: onedriveLogo,
    cardAlt: 'O',
    colour: '#0078D4',
    intro: webIntro('OneDrive', 'Connect', 'You can add multiple accounts.'),
    addLabel: 'Add Another OneDrive Account',
    letterOrder: lettersFrom('O', 'Z'),
    fallbackLetter: 'O',
  },
  {
    id: 'dropbox',
    name: 'Dropbox',
    kind: 'web',
    logo: dropboxLogo,
    cardAlt: 'D',
    colour: '#0061FF',
    intro: webIntro('Dropbox', 'Connect', 'You can add multiple accounts.'),
    addLabel: 'Add Another Dropbox Account',
    // C is the system drive on Windows and is never given out.
    letterOrder: lettersFrom('X', 'A').replace('C', ''),
    fallbackLetter: 'X',
  },
  {
    id: 'mega',
    name: 'Mega',
    kind: 'credentials',
    logo: megaLogo,
    cardAlt: 'Mega',
    colour: '#166FE0',
    intro:
      'Enter your Mega email and password to connect and mount it to the specified drive letter. ' +
      'Multiple accounts are supported.',
    addLabel: 'Add Another Mega Account',
    letterOrder: lettersFrom('M', 'Z'),
    fallbackLetter: 'M',
  },
  {
    id: 'pcloud',
    name: 'pCloud',
    kind: 'web',
    logo: pcloudLogo,
    cardAlt: 'pCloud',
    colour: '#166FE0',
    intro: webIntro('pCloud', 'Connect Account', 'Multiple accounts are supported.', 'authorization'),
    addLabel: 'Add Another pCloud Account',
    letterOrder: lettersFrom('P', 'Z'),
    fallbackLetter: 'P',
    regions: [
      { value: 'us', label: 'United States (api.pcloud.com)' },
      { value: 'eu', label: 'Europe (eapi.pcloud.com)' },
    ],
  },
  {
    id: 'yandex',
    name: 'Yandex Disk',
    kind: 'web',
    logo: yandexLogo,
    cardAlt: 'Yandex',
    colour: '#166FE0',
    intro: webIntro('Yandex Disk', 'Connect Account', 'Multiple accounts are supported.', 'authorization'),
    addLabel: 'Add Another Yandex Disk Account',
    // Y and Z first, then downwards from W; X belongs to Dropbox and C to the system.
    letterOrder: 'YZ' + lettersFrom('W', 'A').replace('C', ''),
    fallbackLetter: 'Y',
  },
];

export function providerById(id: ProviderId): Provider {
  return PROVIDERS.find((p) => p.id === id)!;
}
