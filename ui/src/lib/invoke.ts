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

/**
 * Calls a command of the core by name with its camelCase arguments. Resolves with the command's
 * JSON result; rejects with the failure text, a string meant to be shown to the user unchanged.
 */
export function invoke<T = JsonValue>(name: string, args: Record<string, JsonValue> = {}): Promise<T> {
  const bridge = window.halvora;
  if (!bridge) {
    // Outside the application (a plain browser, a test without the bridge) no command can run.
    return Promise.reject('The application bridge is not available');
  }
  return bridge.invoke(name, args) as Promise<T>;
}
