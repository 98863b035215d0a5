import { useRef, useState } from 'react';
import {
  addAccount,
  changeRegion,
  lettersInUse,
  loadList,
  removeAccount,
  renameAccount,
  startNewList,
  writeList,
  type AccountRecord,
  type ListStorage,
} from '../lib/accounts';
import type { CommandClient } from '../lib/commandClient';
import type { PcloudRegion, Provider } from '../lib/providers';
import type { WindowShown } from '../lib/windowShown';
import { AccountCard } from './AccountCard';
import { PlusIcon, WarningIcon } from './icons';

interface Props {
  provider: Provider;
  storage: ListStorage;
  client: CommandClient;
  openDriveLabel: string;
  windowShown?: WindowShown;
}

/** A provider's accounts: loaded when the provider is shown, stored after every change. */
export function AccountList({ provider, storage, client, openDriveLabel, windowShown }: Props) {
  const [list, setList] = useState(() => loadList(storage, provider));
  const records = useRef<AccountRecord[]>(list.state === 'readable' ? list.records : []);

  const update = (change: (current: AccountRecord[]) => AccountRecord[]) => {
    const next = change(records.current);
    records.current = next;
    writeList(storage, provider.id, next);
    setList({ state: 'readable', records: next });
  };

  const startOver = () => {
    const next = startNewList(storage, provider);
    records.current = next;
    setList({ state: 'readable', records: next });
  };

  return (
    <div className="account-list">
      <p className="intro">{provider.intro}</p>
      {list.state === 'unreadable' ? (
        <div className="unreadable" role="alert">
          <p className="unreadable-title">
            <WarningIcon size={16} />
            Halvora could not read the saved list of {provider.name} accounts.
          </p>
          <p>
            The list is left as it is. Start a new list to add your accounts again; Halvora keeps a copy of the old
            list.
          </p>
          <button type="button" className="button grey" onClick={startOver}>
            Start a New List
          </button>
        </div>
      ) : (
        <>
          {list.records.map((record) => (
            <AccountCard
              key={record.id}
              provider={provider}
              record={record}
              client={client}
              openDriveLabel={openDriveLabel}
              windowShown={windowShown}
              onRemove={(id) => update((current) => removeAccount(current, id))}
              onRename={(id, name) => update((current) => renameAccount(current, id, name))}
              onRegionChange={
                provider.id === 'pcloud'
                  ? (id: string, region: PcloudRegion) =>
                      update((current) => changeRegion(current, id, region, Date.now()))
                  : undefined
              }
            />
          ))}
          <button
            type="button"
            className="add-button"
            onClick={() => update((current) => addAccount(current, provider, lettersInUse(storage), Date.now()))}
          >
            <PlusIcon size={16} />
            {provider.addLabel}
          </button>
        </>
      )}
    </div>
  );
}
