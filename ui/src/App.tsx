import { useEffect, useState } from 'react';
import { AccountList } from './components/AccountList';
import { AboutDialog, CloseDialog, HelpDialog } from './components/Dialogs';
import { Logo } from './components/Logo';
import { SettingsDialog } from './components/SettingsDialog';
import { Sidebar } from './components/Sidebar';
import { TitleBar } from './components/TitleBar';
import { CommandClient } from './lib/commandClient';
import { desktop, type Platform } from './lib/desktop';
import { providerById, type ProviderId } from './lib/providers';
import { handOverIfAsked } from './lib/handOver';
import { watchWindowShown, type WindowShown } from './lib/windowShown';
import { platformTexts } from './lib/texts';

const client = new CommandClient();

type Dialog = 'close' | 'settings' | 'about' | 'help' | null;

export default function App() {
  const [selected, setSelected] = useState<ProviderId>('gdrive');
  const [dialog, setDialog] = useState<Dialog>(null);
  // Until the application says otherwise, texts read as on Windows.
  const [platform, setPlatform] = useState<Platform>('windows');
  const [windowShown, setWindowShown] = useState<WindowShown>();
  // The lists are shown once a hand-over of the page's own lists, when one was asked for, is done:
  // a panel would otherwise store a default list before the handed-over one.
  const [listsReady, setListsReady] = useState(false);

  // Cards that say "connected" look again each time the window comes back on the screen.
  useEffect(() => {
    const watcher = watchWindowShown(desktop.events);
    setWindowShown(watcher);
    return () => watcher.stop();
  }, []);

  useEffect(() => {
    handOverIfAsked(client, window.localStorage)
      .catch((error: unknown) => console.error('Hand-over error:', error))
      .finally(() => setListsReady(true));
    desktop.app.platform().then(setPlatform, (error: unknown) => console.error('Platform error:', error));
  }, []);

  // No context menu anywhere on the page.
  useEffect(() => {
    const suppress = (event: MouseEvent) => event.preventDefault();
    document.addEventListener('contextmenu', suppress);
    return () => document.removeEventListener('contextmenu', suppress);
  }, []);

  const texts = platformTexts(platform);
  const provider = providerById(selected);
  const close = () => setDialog(null);

  return (
    <div className="app">
      <TitleBar
        onSettings={() => setDialog('settings')}
        onAbout={() => setDialog('about')}
        onHelp={() => setDialog('help')}
        onClose={() => setDialog('close')}
      />
      <div className="app-row">
        <Sidebar selected={selected} onSelect={setSelected} />
        <main className="main-panel">
          <div className="main-content">
            <h1 className="provider-heading" aria-label={`Connect to ${provider.name}`}>
              <Logo svg={provider.logo} label={provider.name} size={28} />
              Connect to {provider.name}
            </h1>
            {listsReady && (
              <AccountList
                key={provider.id}
                provider={provider}
                client={client}
                openDriveLabel={texts.openDrive}
                windowShown={windowShown}
              />
            )}
          </div>
        </main>
      </div>
      {dialog === 'close' && <CloseDialog onClose={close} />}
      {dialog === 'settings' && <SettingsDialog onClose={close} />}
      {dialog === 'about' && <AboutDialog sentence={texts.aboutSentence} onClose={close} />}
      {dialog === 'help' && <HelpDialog driveText={texts.helpDrive} onClose={close} />}
    </div>
  );
}
