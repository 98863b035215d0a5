import { commandFailure, type FailureKind, type JsonValue } from './invoke';

/** Local storage in memory, for the logic's tests. */
export class MemoryStorage {
  readonly values = new Map<string, string>();
  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.values.set(key, value);
  }
  get length(): number {
    return this.values.size;
  }
  key(index: number): string | null {
    return [...this.values.keys()][index] ?? null;
  }
  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.values.set(key, value);
  }
}

const isCoreRecord = (value: JsonValue) =>
  typeof value === 'object' &&
  value !== null &&
  !Array.isArray(value) &&
  typeof value.id === 'string' &&
  /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/.test(value.id) &&
  typeof value.letter === 'string' &&
  /^[A-Z]$/.test(value.letter);

/**
 * The core's account-list commands over files in memory ("<kind>.json" and the unreadable copies),
 * with the core's rules: a bad record refuses the list, an unreadable file is never overwritten, raw
 * texts become the list's file or its next numbered copy, each text once.
 */
export function listCommands(
  files: Map<string, string>,
): Record<string, (args: Record<string, JsonValue>) => JsonValue | { fail: string }> {
  const copyName = (kind: string, n: number) => (n === 1 ? `${kind}.unreadable.json` : `${kind}.unreadable_${n}.json`);
  const parse = (text: string): JsonValue[] | null => {
    try {
      const value = JSON.parse(text) as JsonValue;
      return Array.isArray(value) && value.every(isCoreRecord) ? value : null;
    } catch {
      return null;
    }
  };
  return {
    get_accounts: ({ kind }) => {
      const text = files.get(`${String(kind)}.json`);
      if (text === undefined) return { state: 'absent' } as JsonValue;
      const records = parse(text);
      return records ? { state: 'readable', records } : ({ state: 'unreadable' } as JsonValue);
    },
    save_accounts: ({ kind, records, raw }) => {
      const name = `${String(kind)}.json`;
      if (typeof raw === 'string') {
        for (let n = 0; ; n += 1) {
          const at = n === 0 ? name : copyName(String(kind), n);
          const kept = files.get(at);
          if (kept === raw) return null;
          if (kept === undefined) {
            files.set(at, raw);
            return null;
          }
        }
      }
      if (!Array.isArray(records) || !records.every(isCoreRecord))
        return { fail: `The list of ${String(kind)} was not saved` };
      const current = files.get(name);
      if (current !== undefined && parse(current) === null) return { fail: 'The saved list could not be read' };
      files.set(name, JSON.stringify(records));
      return null;
    },
    start_new_list: ({ kind }) => {
      const name = `${String(kind)}.json`;
      const current = files.get(name);
      if (current !== undefined && parse(current) !== null) return null;
      if (current !== undefined) {
        let n = 1;
        while (files.has(copyName(String(kind), n))) n += 1;
        files.set(copyName(String(kind), n), current);
      }
      files.set(name, '[]');
      return null;
    },
    finish_hand_over: () => {
      files.set('.handed-over', '');
      return null;
    },
  };
}

export interface Call {
  name: string;
  args: Record<string, JsonValue>;
}

/** A failure of the core: its text, and its kind ("other" when not given). */
type Fail = {
  fail: string;
  kind?: FailureKind;
};
type Reply = JsonValue | Fail | ((args: Record<string, JsonValue>) => JsonValue | Fail);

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
      if (reply === undefined) return Promise.reject(commandFailure(`Command ${name} not found`));
      if (typeof reply === 'function') reply = reply(args);
      if (reply !== null && typeof reply === 'object' && 'fail' in reply && typeof reply.fail === 'string') {
        return Promise.reject(commandFailure(reply.fail, (reply as Fail).kind));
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
