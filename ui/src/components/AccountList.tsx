import { useEffect, useMemo, useRef, useState } from 'react';
import {
  addAccount,
  changeRegion,
  lettersInUse,
  ListWriter,
  loadList,
  removeAccount,
  renameAccount,
  startNewList,
  type AccountRecord,
  type ShownList,
} from '../lib/accounts';
import type { CommandClient } from '../lib/commandClient';
import type { DataRegion, Provider } from '../lib/providers';
import type { WindowShown } from '../lib/windowShown';
import { AccountCard } from './AccountCard';
import { PlusIcon, WarningIcon } from './icons';

interface Props {
  provider: Provider;
  client: CommandClient;
  openDriveLabel: string;
  windowShown?: WindowShown;
}

const logError = (label: string, error: unknown) => console.error(label, error);

/** A provider's accounts: loaded from the core when the provider is shown, stored after every change. */
export function AccountList({ provider, client, openDriveLabel, windowShown }: Props) {
  const [list, setList] = useState<ShownList | null>(null);
  const records = useRef<AccountRecord[]>([]);
  const writer = useMemo(() => new ListWriter(client, provider.id), [client, provider.id]);

  const show = (shown: ShownList) => {
    records.current = shown.state === 'readable' ? shown.records : [];
    setList(shown);
  };

  useEffect(() => {
    let current = true;
    loadList(client, provider).then(
      (shown) => current && show(shown),
      (error: unknown) => {
        // Shown as unreadable: nothing is written over a list that could not be read.
        logError(`Could not load the list of ${provider.name} accounts:`, error);
        if (current) show({ state: 'unreadable' });
      },
    );
    return () => {
      current = false;
    };
  }, [client, provider]);

  const update = (change: (current: AccountRecord[]) => AccountRecord[]) => {
    const next = change(records.current);
    records.current = next;
    void writer.save(next);
    setList({ state: 'readable', records: next });
  };

  const startOver = () => {
    startNewList(client, provider).then(show, (error: unknown) =>
      logError(`Could not start a new list of ${provider.name} accounts:`, error),
    );
  };

  const add = async () => {
    // The letters the other lists use, with this list's saves done.
    await writer.settled();
    const used = await lettersInUse(client);
    update((current) => addAccount(current, provider, used, Date.now()));
  };

  if (list === null)
    return (
      <div className="account-list">
        <p className="intro">{provider.intro}</p>
      </div>
    );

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
                provider.regions
                  ? (id: string, region: DataRegion) =>
                      update((current) => changeRegion(current, id, region, Date.now()))
                  : undefined
              }
            />
          ))}
          <button type="button" className="add-button" onClick={() => void add()}>
            <PlusIcon size={16} />
            {provider.addLabel}
          </button>
        </>
      )}
    </div>
  );
}
