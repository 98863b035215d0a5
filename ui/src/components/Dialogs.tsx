import { useState } from 'react';
import appIcon from '../assets/icon.svg?raw';
import { Logo } from './Logo';
import { desktop } from '../lib/desktop';
import { invoke } from '../lib/invoke';
import { APP_VERSION, CLOSE_DIALOG_TEXT, HELP_PARAGRAPHS } from '../lib/texts';
import { HelpIcon, InfoIcon } from './icons';
import { ModalDialog } from './ModalDialog';

const report = (what: string) => (error: unknown) => console.error(`${what}:`, error);

export function CloseDialog({ onClose }: { onClose: () => void }) {
  const [quitting, setQuitting] = useState(false);

  const quit = async () => {
    setQuitting(true);
    try {
      await invoke('quit_app');
    } catch (error) {
      // The core could not end itself: closing the window is the way out that is left.
      report('Quit error')(error);
      await desktop.window.close().catch(report('Close error'));
    }
  };

  // Without a tray icon a hidden window could not be brought back: minimize it instead.
  const hide = async () => {
    onClose();
    const tray = await desktop.app.hasTray().catch(() => false);
    if (tray) {
      await desktop.window.hide().catch(async (error) => {
        report('Hide error')(error);
        await desktop.window.minimize().catch(report('Minimize error'));
      });
    } else {
      await desktop.window.minimize().catch(report('Minimize error'));
    }
  };

  return (
    <ModalDialog title="Close Application" icon={<InfoIcon size={18} />} onClose={onClose}>
      <p className="dialog-text">{CLOSE_DIALOG_TEXT}</p>
      <div className="dialog-buttons">
        <button type="button" className="button text-red" disabled={quitting} onClick={quit}>
          Quit
        </button>
        <button type="button" className="button filled-blue" data-autofocus disabled={quitting} onClick={hide}>
          Hide (Recommended)
        </button>
      </div>
    </ModalDialog>
  );
}

export function AboutDialog({ sentence, onClose }: { sentence: string; onClose: () => void }) {
  const open = (url: string) => desktop.opener.openUrl(url).catch(report('Open address error'));
  return (
    <ModalDialog title="About" icon={<InfoIcon size={18} />} onClose={onClose}>
      <div className="about">
        <Logo svg={appIcon} label="Logo" size={64} />
        <h3 className="about-name">Halvora</h3>
        <p className="about-version">Version {APP_VERSION}</p>
        <p className="about-sentence">{sentence}</p>
        <p className="about-links">
          <button type="button" className="link-button" onClick={() => open(__HALVORA_WEBSITE_URL__)}>
            Website
          </button>
          <span aria-hidden="true">|</span>
          <button type="button" className="link-button" onClick={() => open(__HALVORA_CONTACT_URL__)}>
            Contact Us
          </button>
        </p>
        <p className="about-footer">
          © {new Date().getFullYear()} {__HALVORA_COMPANY_NAME__}. All rights reserved.
        </p>
      </div>
    </ModalDialog>
  );
}

export function HelpDialog({ driveText, onClose }: { driveText: string; onClose: () => void }) {
  return (
    <ModalDialog title="Help & Instructions" icon={<HelpIcon size={18} />} onClose={onClose}>
      <div className="help">
        {HELP_PARAGRAPHS(driveText).map(([lead, body]) => (
          <p key={lead}>
            <strong>{lead}</strong> {body}
          </p>
        ))}
      </div>
      <div className="dialog-buttons">
        <button type="button" className="button grey" onClick={onClose}>
          Close
        </button>
      </div>
    </ModalDialog>
  );
}
