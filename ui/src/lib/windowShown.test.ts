import { describe, expect, it } from 'vitest';
import type { Desktop, WindowState } from './desktop';
import { watchWindowShown } from './windowShown';
import { settle } from './testing';

function fakeEvents() {
  let handler: ((state: WindowState) => void) | undefined;
  const events = {
    listen: (_event: string, h: (state: WindowState) => void) => {
      handler = h;
      return Promise.resolve(() => (handler = undefined));
    },
    emit: () => Promise.resolve(),
  } as unknown as Desktop['events'];
  const send = (patch: Partial<WindowState>) =>
    handler?.({ maximized: false, minimized: false, visible: true, focused: true, ...patch });
  return { events, send, listening: () => handler !== undefined };
}

describe('the window shown again', () => {
  it('tells each return from hidden or minimized once, and the first state on the screen', async () => {
    const { events, send, listening } = fakeEvents();
    const watcher = watchWindowShown(events);
    let told = 0;
    watcher.subscribe(() => (told += 1));
    await settle();
    send({});
    send({ focused: false });
    expect(told).toBe(1);
    send({ visible: false });
    send({ visible: false, focused: false });
    expect(told).toBe(1);
    send({});
    expect(told).toBe(2);
    send({ minimized: true });
    send({ maximized: true });
    expect(told).toBe(3);
    watcher.stop();
    expect(listening()).toBe(false);
  });
});
