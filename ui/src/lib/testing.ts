import type { ListStorage } from './accounts';
import type { JsonValue } from './invoke';

/** Local storage in memory, for the logic's tests. */
export class MemoryStorage implements ListStorage {
  readonly values = new Map<string, string>();
  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.values.set(key, value);
  }
  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.values.set(key, value);
  }
}

export interface Call {
  name: string;
  args: Record<string, JsonValue>;
}

type Reply = JsonValue | { fail: string } | ((args: Record<string, JsonValue>) => JsonValue | { fail: string });

/**
 * A core that answers each command from a table; a command can be held until the test releases
 * it, to look at the state in between.
 */
export class ScriptedCore {
  readonly calls: Call[] = [];
  private readonly held = new Map<string, (() => void)[]>();
  private readonly holding = new Set<string>();

  constructor(private readonly replies: Record<string, Reply> = {}) {}

  set(name: string, reply: Reply): void {
    this.replies[name] = reply;
  }

  hold(name: string): void {
    this.holding.add(name);
  }

  /** Lets the oldest held call of a command answer. */
  release(name: string): void {
    this.holding.delete(name);
    const waiting = this.held.get(name)?.shift();
    if (!waiting) throw new Error(`no call of ${name} is held`);
    waiting();
  }

  names(): string[] {
    return this.calls.map((c) => c.name);
  }

  readonly invoke = (name: string, args: Record<string, JsonValue>): Promise<JsonValue> => {
    this.calls.push({ name, args });
    const answer = () => {
      let reply = this.replies[name];
      if (reply === undefined) return Promise.reject(`Command ${name} not found`);
      if (typeof reply === 'function') reply = reply(args);
      if (reply !== null && typeof reply === 'object' && 'fail' in reply && typeof reply.fail === 'string') {
        return Promise.reject(reply.fail);
      }
      return Promise.resolve(reply as JsonValue);
    };
    if (!this.holding.has(name)) return answer();
    return new Promise((resolve, reject) => {
      const list = this.held.get(name) ?? [];
      list.push(() => answer().then(resolve, reject));
      this.held.set(name, list);
    });
  };
}

/** Lets every pending promise callback run. */
export const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
