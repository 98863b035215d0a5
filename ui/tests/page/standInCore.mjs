/**
 * A scripted core for the page: it stands in for the application's window.halvora bridge, keeps
 * the accounts, drives and window state the real core would, and records every call. Injected
 * with addInitScript, so it runs in the page before the page's own scripts; this function must not
 * use anything from its module.
 *
 * config: authorized (account ids), mounts ({ letter: account id }), fail ({ "command" or
 * "command:account id": failure text, or { kind, message } }), hold (command names whose replies wait for release),
 * megaCode (the two-factor code a Mega sign-in needs), engineBackends (what engine_info lists;
 * Mega among them by default), platform, hasTray, storage (local storage to seed once per tab; the
 * stand-in keeps the core's account list of a provider under the key "<provider>_accounts" and the
 * lists it sets aside under "_unreadable", "_unreadable_2", ..., as the core keeps its files),
 * pending ({ account id: files waiting to upload }), identities ({ account id: the name of who
 * signed in, null when it is not known }), limits (the kept transfer limits, { upload, download } in
 * MB/s or null).
 */
export function standInCore(config) {
  const state = {
    authorized: new Set(config.authorized ?? []),
    mounts: { ...(config.mounts ?? {}) },
    names: {},
    fail: config.fail ?? {},
    hold: new Set(config.hold ?? []),
    held: [],
    calls: [],
    window: { maximized: false, minimized: false, visible: true, closed: false, drags: 0 },
    quitRequested: false,
    opened: [],
    limits: { upload: null, download: null, ...(config.limits ?? {}) },
  };

  if (config.storage && !sessionStorage.getItem('stand-in-seeded')) {
    for (const [key, value] of Object.entries(config.storage)) localStorage.setItem(key, value);
    sessionStorage.setItem('stand-in-seeded', 'yes');
  }

  const emitWindowState = () =>
    window.dispatchEvent(
      new CustomEvent('halvora-event', {
        detail: {
          event: 'window-state',
          payload: {
            maximized: state.window.maximized,
            minimized: state.window.minimized,
            visible: state.window.visible,
            focused: true,
          },
        },
      }),
    );

  const lettersOf = (account) => Object.keys(state.mounts).filter((letter) => state.mounts[letter] === account);
  const never = () => new Promise(() => undefined);

  // The core's account lists, with its rules: a bad record refuses the list, and a list that
  // cannot be read is never overwritten.
  const listKey = (kind) => `${kind}_accounts`;
  const isRecord = (r) =>
    typeof r === 'object' &&
    r !== null &&
    !Array.isArray(r) &&
    typeof r.id === 'string' &&
    /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/.test(r.id) &&
    typeof r.letter === 'string' &&
    /^[A-Z]$/.test(r.letter);
  const parseList = (raw) => {
    try {
      const value = JSON.parse(raw);
      return Array.isArray(value) && value.every(isRecord) ? value : null;
    } catch {
      return null;
    }
  };

  const commands = {
    get_accounts: ({ kind }) => {
      const raw = localStorage.getItem(listKey(kind));
      if (raw === null) return { state: 'absent' };
      const records = parseList(raw);
      return records ? { state: 'readable', records } : { state: 'unreadable' };
    },
    save_accounts: ({ kind, records }) => {
      if (!Array.isArray(records) || !records.every(isRecord)) throw `The list of ${kind} accounts was not saved.`;
      const raw = localStorage.getItem(listKey(kind));
      if (raw !== null && parseList(raw) === null) throw 'The saved list could not be read, so it was left as it is.';
      localStorage.setItem(listKey(kind), JSON.stringify(records));
    },
    start_new_list: ({ kind }) => {
      const raw = localStorage.getItem(listKey(kind));
      if (raw !== null && parseList(raw) !== null) return;
      if (raw !== null) {
        const base = `${listKey(kind)}_unreadable`;
        let copy = base;
        for (let n = 2; localStorage.getItem(copy) !== null; n += 1) copy = `${base}_${n}`;
        localStorage.setItem(copy, raw);
      }
      localStorage.setItem(listKey(kind), '[]');
    },
    check_auth: ({ provider }) => state.authorized.has(provider),
    check_mount: ({ letter, provider }) => {
      const holder = state.mounts[String(letter).toUpperCase()];
      return provider === undefined ? holder !== undefined : holder === provider;
    },
    start_auth: ({ provider }) => {
      state.authorized.add(provider);
      return 'Authenticated successfully';
    },
    authenticate_mega: ({ provider, twoFactor }) => {
      if (config.megaCode && twoFactor !== config.megaCode)
        throw { kind: 'needs-second-factor', message: 'ERR_2FA_REQUIRED' };
      state.authorized.add(provider);
      return 'Authenticated successfully';
    },
    mount_drive: ({ provider, letter, customName }) => {
      const holder = state.mounts[letter];
      if (holder !== undefined && holder !== provider) throw `Drive letter ${letter}: is in use by another drive.`;
      state.mounts[letter] = provider;
      state.names[provider] = customName;
      return `${provider} mounted successfully on ${letter}:`;
    },
    unmount_drive: ({ provider }) => {
      for (const letter of lettersOf(provider)) delete state.mounts[letter];
      return `${provider} unmounted successfully`;
    },
    pending_uploads: ({ provider }) => {
      const files = (config.pending ?? {})[provider] ?? 0;
      return { files, bytes: files * 1536, unsentFolder: `/home/tester/Halvora/Unsent/${provider}` };
    },
    account_identity: ({ provider }) => ({
      name: state.authorized.has(provider) ? ((config.identities ?? {})[provider] ?? null) : null,
    }),
    sign_in_again: ({ provider, letter }) => {
      state.mounts[letter] = provider;
      return 'Signed in again';
    },
    logout: ({ provider }) => {
      for (const letter of lettersOf(provider)) delete state.mounts[letter];
      state.authorized.delete(provider);
      return 'Logged out successfully';
    },
    engine_info: () => ({
      version: 'v1.60.1-DEV',
      backends: config.engineBackends ?? ['drive', 'onedrive', 'dropbox', 'mega', 'pcloud', 'yandex'],
    }),
    quit_app: () => {
      state.quitRequested = true;
      // A core that quits never answers.
      return never();
    },
    'window|minimize': () => {
      state.window.minimized = true;
      emitWindowState();
    },
    'window|toggle_maximize': () => {
      state.window.maximized = !state.window.maximized;
      emitWindowState();
    },
    'window|hide': () => {
      state.window.visible = false;
      emitWindowState();
    },
    'window|close': () => {
      state.window.closed = true;
    },
    'window|start_dragging': () => {
      state.window.drags += 1;
    },
    'window|is_maximized': () => state.window.maximized,
    'window|is_visible': () => state.window.visible,
    'app|platform': () => config.platform ?? 'linux',
    'app|has_tray': () => config.hasTray ?? true,
    'app|drive_folder': ({ letter }) => `/home/tester/Halvora/${letter}`,
    'autostart|enable': () => null,
    get_transfer_limits: () => ({ ...state.limits }),
    set_transfer_limits: ({ upload, download }) => {
      state.limits = { upload, download };
      return { ...state.limits };
    },
    'event|listen': () => null,
    'event|unlisten': () => null,
    'opener|open_url': ({ url }) => {
      state.opened.push(url);
    },
    'opener|open_path': ({ path }) => {
      state.opened.push(path);
    },
  };

  // A failure as the bridge rejects with it: its kind and its text, which is also its toString().
  const failure = (value) => {
    const known = value !== null && typeof value === 'object' && typeof value.message === 'string';
    const kind = known && typeof value.kind === 'string' ? value.kind : 'other';
    const message = known ? value.message : String(value);
    return Object.freeze({ kind, message, toString: () => message });
  };

  const answer = (name, args) => {
    const failed = state.fail[`${name}:${args.provider}`] ?? state.fail[name];
    if (failed !== undefined) return Promise.reject(failure(failed));
    const command = commands[name];
    // As the core answers a name it has nothing for: a desktop name is refused, a command is not found.
    if (!command)
      return Promise.reject(
        failure(name.includes('|') ? `Command ${name} not allowed by ACL` : `Command ${name} not found`),
      );
    try {
      return Promise.resolve(command(args))
        .then((value) => (value === undefined ? null : value))
        .catch((error) => Promise.reject(failure(error)));
    } catch (error) {
      return Promise.reject(failure(error));
    }
  };

  window.__core = {
    state,
    calls: state.calls,
    /** Lets the oldest held call of a command answer now. */
    release(name) {
      const index = state.held.findIndex((h) => h.name === name);
      if (index < 0) throw new Error(`no ${name} call is held`);
      const [held] = state.held.splice(index, 1);
      held.run();
    },
    stopHolding(name) {
      state.hold.delete(name);
    },
    heldNames: () => state.held.map((h) => h.name),
    emitWindowState,
  };

  Object.defineProperty(window, 'halvora', {
    value: Object.freeze({
      invoke(name, args = {}) {
        state.calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
        if (!state.hold.has(name)) return answer(name, args);
        return new Promise((resolve, reject) => {
          state.held.push({ name, run: () => answer(name, args).then(resolve, reject) });
        });
      },
    }),
  });
}
