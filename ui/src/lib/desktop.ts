import { invoke, type JsonValue } from './invoke';

/**
 * What the page may ask of the desktop besides the core's commands: its own window, facts about
 * the application, events, start at login, notifications and opening addresses. Each function is a
 * call under a reserved prefix ("window|", "app|", "event|", "autostart|", "notification|",
 * "opener|") over the same channel as the commands; any other name with a "|" is refused and
 * rejects with "Command <name> not allowed by ACL". Events from the core arrive as a window
 * CustomEvent named CORE_EVENT whose detail is { event, payload }, dispatched by the page
 * bootstrap. An element marked data-drag-region moves the window when dragged and maximizes or
 * restores it on a double click; buttons and links inside it stay plain controls (the bootstrap
 * does this too).
 */

export type Platform = 'linux' | 'windows';
export type Theme = 'light' | 'dark';

export interface LogicalPosition {
  x: number;
  y: number;
}

export interface LogicalSize {
  width: number;
  height: number;
}

/** The payload of the "window-state" event, emitted by the core on every change. */
export interface WindowState {
  maximized: boolean;
  minimized: boolean;
  visible: boolean;
  focused: boolean;
}

export const WINDOW_STATE_EVENT = 'window-state';

/** A screen as the window sees it, in logical pixels. */
export interface Monitor {
  name: string;
  position: LogicalPosition;
  size: LogicalSize;
  scaleFactor: number;
}

export const desktopCalls = {
  window: {
    minimize: 'window|minimize',
    maximize: 'window|maximize',
    unmaximize: 'window|unmaximize',
    toggleMaximize: 'window|toggle_maximize',
    hide: 'window|hide',
    close: 'window|close',
    startDragging: 'window|start_dragging',
    isMaximized: 'window|is_maximized',
    isMinimized: 'window|is_minimized',
    isVisible: 'window|is_visible',
    isFocused: 'window|is_focused',
    title: 'window|title',
    theme: 'window|theme',
    scaleFactor: 'window|scale_factor',
    innerSize: 'window|inner_size',
    outerPosition: 'window|outer_position',
    labels: 'window|labels',
    isEnabled: 'window|is_enabled',
    isFullscreen: 'window|is_fullscreen',
    isDecorated: 'window|is_decorated',
    isResizable: 'window|is_resizable',
    isMinimizable: 'window|is_minimizable',
    isMaximizable: 'window|is_maximizable',
    isClosable: 'window|is_closable',
    isAlwaysOnTop: 'window|is_always_on_top',
    outerSize: 'window|outer_size',
    innerPosition: 'window|inner_position',
    currentMonitor: 'window|current_monitor',
    primaryMonitor: 'window|primary_monitor',
    availableMonitors: 'window|available_monitors',
    cursorPosition: 'window|cursor_position',
  },
  app: {
    name: 'app|name',
    version: 'app|version',
    identifier: 'app|identifier',
    platform: 'app|platform',
    hasTray: 'app|has_tray',
    driveFolder: 'app|drive_folder',
  },
  event: {
    listen: 'event|listen',
    unlisten: 'event|unlisten',
    emit: 'event|emit',
  },
  autostart: {
    enable: 'autostart|enable',
    disable: 'autostart|disable',
    isEnabled: 'autostart|is_enabled',
  },
  notification: {
    show: 'notification|show',
    isPermissionGranted: 'notification|is_permission_granted',
    requestPermission: 'notification|request_permission',
  },
  opener: {
    openUrl: 'opener|open_url',
    revealItem: 'opener|reveal_item',
    openPath: 'opener|open_path',
  },
} as const;

/** The desktop functions the dashboard uses. Every function rejects with a text on failure. */
export interface Desktop {
  window: {
    minimize(): Promise<void>;
    maximize(): Promise<void>;
    unmaximize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    hide(): Promise<void>;
    close(): Promise<void>;
    startDragging(): Promise<void>;
    isMaximized(): Promise<boolean>;
    isMinimized(): Promise<boolean>;
    isVisible(): Promise<boolean>;
    isFocused(): Promise<boolean>;
    title(): Promise<string>;
    theme(): Promise<Theme>;
    scaleFactor(): Promise<number>;
    innerSize(): Promise<LogicalSize>;
    outerPosition(): Promise<LogicalPosition>;
    /** The labels of the application's windows: ["main"]. */
    labels(): Promise<string[]>;
    isEnabled(): Promise<boolean>;
    isFullscreen(): Promise<boolean>;
    isDecorated(): Promise<boolean>;
    isResizable(): Promise<boolean>;
    isMinimizable(): Promise<boolean>;
    isMaximizable(): Promise<boolean>;
    isClosable(): Promise<boolean>;
    isAlwaysOnTop(): Promise<boolean>;
    outerSize(): Promise<LogicalSize>;
    innerPosition(): Promise<LogicalPosition>;
    currentMonitor(): Promise<Monitor | null>;
    primaryMonitor(): Promise<Monitor | null>;
    availableMonitors(): Promise<Monitor[]>;
    cursorPosition(): Promise<LogicalPosition>;
  };
  app: {
    name(): Promise<string>;
    version(): Promise<string>;
    identifier(): Promise<string>;
    platform(): Promise<Platform>;
    /** Whether the application shows a tray icon now (a desktop may have no tray). */
    hasTray(): Promise<boolean>;
    /** Where the drive of a letter shows up: "G:\\" on Windows, the folder ~/Halvora/G on Linux. */
    driveFolder(letter: string): Promise<string>;
  };
  events: {
    /** Calls handler with each payload of the event until the returned function is called. */
    listen<T = JsonValue>(event: string, handler: (payload: T) => void): Promise<() => void>;
    emit(event: string, payload?: JsonValue): Promise<void>;
  };
  autostart: {
    enable(): Promise<void>;
    disable(): Promise<void>;
    isEnabled(): Promise<boolean>;
  };
  notification: {
    show(title: string, body: string): Promise<void>;
    /** Always true: the desktop's notification service needs no permission. */
    isPermissionGranted(): Promise<boolean>;
    requestPermission(): Promise<'granted'>;
  };
  opener: {
    /** Opens an http or https address in the default browser. */
    openUrl(url: string): Promise<void>;
    /** Selects a file or folder in the file manager (or opens the folder that holds it). */
    revealItem(path: string): Promise<void>;
    /** Opens a folder in the file manager. */
    openPath(path: string): Promise<void>;
  };
}

type Listener = (payload: JsonValue) => void;
const listeners = new Map<string, Set<Listener>>();

/** The DOM event on window through which the page bootstrap hands over the core's events. */
export const CORE_EVENT = 'halvora-event';

/** Delivers an event from the core to the page's listeners. */
export function deliverEvent(event: string, payload: JsonValue): void {
  for (const listener of listeners.get(event) ?? []) listener(payload);
}

if (typeof window !== 'undefined') {
  window.addEventListener(CORE_EVENT, (e) => {
    const detail = (e as CustomEvent<{ event: string; payload: JsonValue }>).detail;
    if (detail && typeof detail.event === 'string') deliverEvent(detail.event, detail.payload ?? null);
  });
}

const call = <T>(name: string, args: Record<string, JsonValue> = {}) => invoke<T>(name, args);
const done = (name: string, args: Record<string, JsonValue> = {}) => call<JsonValue>(name, args).then(() => undefined);

/** The desktop as the running application offers it. */
export const desktop: Desktop = {
  window: {
    minimize: () => done(desktopCalls.window.minimize),
    maximize: () => done(desktopCalls.window.maximize),
    unmaximize: () => done(desktopCalls.window.unmaximize),
    toggleMaximize: () => done(desktopCalls.window.toggleMaximize),
    hide: () => done(desktopCalls.window.hide),
    close: () => done(desktopCalls.window.close),
    startDragging: () => done(desktopCalls.window.startDragging),
    isMaximized: () => call<boolean>(desktopCalls.window.isMaximized),
    isMinimized: () => call<boolean>(desktopCalls.window.isMinimized),
    isVisible: () => call<boolean>(desktopCalls.window.isVisible),
    isFocused: () => call<boolean>(desktopCalls.window.isFocused),
    title: () => call<string>(desktopCalls.window.title),
    theme: () => call<Theme>(desktopCalls.window.theme),
    scaleFactor: () => call<number>(desktopCalls.window.scaleFactor),
    innerSize: () => call<LogicalSize>(desktopCalls.window.innerSize),
    outerPosition: () => call<LogicalPosition>(desktopCalls.window.outerPosition),
    labels: () => call<string[]>(desktopCalls.window.labels),
    isEnabled: () => call<boolean>(desktopCalls.window.isEnabled),
    isFullscreen: () => call<boolean>(desktopCalls.window.isFullscreen),
    isDecorated: () => call<boolean>(desktopCalls.window.isDecorated),
    isResizable: () => call<boolean>(desktopCalls.window.isResizable),
    isMinimizable: () => call<boolean>(desktopCalls.window.isMinimizable),
    isMaximizable: () => call<boolean>(desktopCalls.window.isMaximizable),
    isClosable: () => call<boolean>(desktopCalls.window.isClosable),
    isAlwaysOnTop: () => call<boolean>(desktopCalls.window.isAlwaysOnTop),
    outerSize: () => call<LogicalSize>(desktopCalls.window.outerSize),
    innerPosition: () => call<LogicalPosition>(desktopCalls.window.innerPosition),
    currentMonitor: () => call<Monitor | null>(desktopCalls.window.currentMonitor),
    primaryMonitor: () => call<Monitor | null>(desktopCalls.window.primaryMonitor),
    availableMonitors: () => call<Monitor[]>(desktopCalls.window.availableMonitors),
    cursorPosition: () => call<LogicalPosition>(desktopCalls.window.cursorPosition),
  },
  app: {
    name: () => call<string>(desktopCalls.app.name),
    version: () => call<string>(desktopCalls.app.version),
    identifier: () => call<string>(desktopCalls.app.identifier),
    platform: () => call<Platform>(desktopCalls.app.platform),
    hasTray: () => call<boolean>(desktopCalls.app.hasTray),
    driveFolder: (letter) => call<string>(desktopCalls.app.driveFolder, { letter }),
  },
  events: {
    async listen<T = JsonValue>(event: string, handler: (payload: T) => void) {
      const wrapped: Listener = (payload) => handler(payload as T);
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(wrapped);
      await done(desktopCalls.event.listen, { event });
      return () => {
        set.delete(wrapped);
        if (set.size === 0) {
          listeners.delete(event);
          void done(desktopCalls.event.unlisten, { event }).catch(() => undefined);
        }
      };
    },
    emit: (event, payload = null) => done(desktopCalls.event.emit, { event, payload }),
  },
  autostart: {
    enable: () => done(desktopCalls.autostart.enable),
    disable: () => done(desktopCalls.autostart.disable),
    isEnabled: () => call<boolean>(desktopCalls.autostart.isEnabled),
  },
  notification: {
    show: (title, body) => done(desktopCalls.notification.show, { title, body }),
    isPermissionGranted: () => call<boolean>(desktopCalls.notification.isPermissionGranted),
    requestPermission: () => call<'granted'>(desktopCalls.notification.requestPermission),
  },
  opener: {
    openUrl: (url) => done(desktopCalls.opener.openUrl, { url }),
    revealItem: (path) => done(desktopCalls.opener.revealItem, { path }),
    openPath: (path) => done(desktopCalls.opener.openPath, { path }),
  },
};
