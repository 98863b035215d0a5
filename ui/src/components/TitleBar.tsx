import { useEffect, useRef, useState } from 'react';
import appIcon from '../assets/icon.svg?raw';
import { Logo } from './Logo';
import { desktop, WINDOW_STATE_EVENT, type WindowState } from '../lib/desktop';
import {
  CloseIcon,
  HelpIcon,
  InfoIcon,
  MaximizeIcon,
  MenuIcon,
  MinimizeIcon,
  RestoreIcon,
  SettingsIcon,
} from './icons';

interface Props {
  onSettings: () => void;
  onAbout: () => void;
  onHelp: () => void;
  onClose: () => void;
}

const report = (what: string) => (error: unknown) => console.error(`${what}:`, error);

/**
 * The drawn title bar: the window has no native one. Everything but its buttons is the window's
 * drag region; the page bootstrap moves the window on a drag there and maximizes or restores it on
 * a double click, so the bar itself handles no presses.
 */
export function TitleBar({ onSettings, onAbout, onHelp, onClose }: Props) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [maximized, setMaximized] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const menuButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let live = true;
    desktop.window.isMaximized().then((value) => live && setMaximized(value), report('Window state error'));
    desktop.events
      .listen<WindowState>(WINDOW_STATE_EVENT, (state) => setMaximized(Boolean(state?.maximized)))
      .then((unlisten) => (live ? (stop = unlisten) : unlisten()), report('Window state error'));
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  // A mouse press anywhere but the menu and its button closes the menu.
  useEffect(() => {
    if (!menuOpen) return;
    const closeOutside = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!menu.current?.contains(target) && !menuButton.current?.contains(target)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [menuOpen]);

  // The dialog gives focus back to the menu button, since the item chosen goes away with the menu.
  const choose = (open: () => void) => {
    menuButton.current?.focus();
    setMenuOpen(false);
    open();
  };

  return (
    <header className="title-bar" data-drag-region>
      <div className="title-brand">
        <Logo svg={appIcon} label="Halvora" size={20} />
        <span className="title-name">Halvora</span>
      </div>
      <div className="title-buttons">
        <button
          ref={menuButton}
          type="button"
          className={`title-button${menuOpen ? ' pressed' : ''}`}
          title="Menu"
          aria-label="Menu"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((open) => !open)}
        >
          <MenuIcon />
        </button>
        <button
          type="button"
          className="title-button"
          title="Minimize"
          aria-label="Minimize"
          onClick={() => desktop.window.minimize().catch(report('Minimize error'))}
        >
          <MinimizeIcon />
        </button>
        <button
          type="button"
          className="title-button"
          title={maximized ? 'Restore' : 'Maximize'}
          aria-label={maximized ? 'Restore' : 'Maximize'}
          onClick={() => desktop.window.toggleMaximize().catch(report('Maximize error'))}
        >
          {maximized ? <RestoreIcon size={14} /> : <MaximizeIcon size={14} />}
        </button>
        <button type="button" className="title-button close" title="Close" aria-label="Close" onClick={onClose}>
          <CloseIcon />
        </button>
      </div>
      {menuOpen && (
        <div className="app-menu" role="menu" aria-label="Application menu" ref={menu} data-no-drag>
          <button type="button" role="menuitem" className="menu-item" onClick={() => choose(onSettings)}>
            <SettingsIcon size={15} />
            Settings
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={() => choose(onAbout)}>
            <InfoIcon size={15} />
            About
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={() => choose(onHelp)}>
            <HelpIcon size={15} />
            Help
          </button>
        </div>
      )}
    </header>
  );
}
