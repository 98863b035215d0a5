import { WINDOW_STATE_EVENT, type Desktop, type WindowState } from './desktop';

/** Tells its subscribers each time the window comes back on the screen after being hidden or minimized. */
export interface WindowShown {
  subscribe(listener: () => void): () => void;
}

const onScreen = (state: WindowState | null) => Boolean(state?.visible) && !state?.minimized;

/**
 * Follows the core's window-state events. The first state seen on the screen is told as well: a
 * page that started in the tray may be shown for the first time days after its cards looked.
 */
export function watchWindowShown(events: Desktop['events']): WindowShown & { stop(): void } {
  const listeners = new Set<() => void>();
  let away = true;
  let stop: (() => void) | undefined;
  let stopped = false;
  events
    .listen<WindowState | null>(WINDOW_STATE_EVENT, (state) => {
      if (!onScreen(state)) {
        away = true;
        return;
      }
      if (!away) return;
      away = false;
      for (const listener of [...listeners]) listener();
    })
    .then(
      (unlisten) => (stopped ? unlisten() : (stop = unlisten)),
      (error: unknown) => console.error('Window state error:', error),
    );
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    stop() {
      stopped = true;
      listeners.clear();
      stop?.();
    },
  };
}
