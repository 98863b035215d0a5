/** A JSON value as the core sends and receives it. */
export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

/** The bridge the application injects into the page before any of its scripts run. */
export interface HalvoraBridge {
  invoke(name: string, args?: Record<string, JsonValue>): Promise<JsonValue>;
}

declare global {
  interface Window {
    halvora?: HalvoraBridge;
  }
}

/** What kind of failure the core reports, for the page to branch on; "other" for all the rest. */
export type FailureKind =
  | 'other'
  | 'needs-sign-in'
  | 'needs-second-factor'
  | 'network'
  | 'engine-missing'
  | 'backend-missing'
  | 'letter-busy'
  | 'not-mounted'
  | 'timed-out';

/** A failed call: its kind and the text meant to be shown to the user unchanged (also its toString()). */
export interface CommandFailure {
  kind: FailureKind;
  message: string;
}

/** A failure as the bridge rejects with it, for stand-ins of the core. */
export const commandFailure = (message: string, kind: FailureKind = 'other'): CommandFailure =>
  Object.freeze({ kind, message, toString: () => message });

/** The kind of what a call rejected with; "other" for anything but a failure of the core. */
export function failureKind(error: unknown): FailureKind {
  if (typeof error === 'object' && error !== null && 'kind' in error && typeof error.kind === 'string') {
    return error.kind as FailureKind;
  }
  return 'other';
}

/**
 * Calls a command of the core by name with its camelCase arguments. Resolves with the command's
 * JSON result; rejects with a CommandFailure.
 */
export function invoke<T = JsonValue>(name: string, args: Record<string, JsonValue> = {}): Promise<T> {
  const bridge = window.halvora;
  if (!bridge) {
    // Outside the application (a plain browser, a test without the bridge) no command can run.
    return Promise.reject(commandFailure('The application bridge is not available'));
  }
  return bridge.invoke(name, args) as Promise<T>;
}
