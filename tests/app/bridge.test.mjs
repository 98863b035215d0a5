// The page in the real application: the interface served from the executable, and the call
// function window.halvora.invoke that reaches the command table.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { connectPage, evaluate, invoke, startApp, startDisplay, stopEverything, within } from './harness.mjs';

const timeout = 180_000;
after(stopEverything);

describe('the page of the running application', () => {
  let screen;
  let app;
  let page;
  before(async () => {
    screen = await startDisplay({ tray: true });
    app = await startApp({ display: screen.display });
    page = await connectPage(app);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
  });

  test('the interface is served from the executable as one page of HTML', { timeout }, async () => {
    assert.equal(page.url(), 'halvora://app/index.html');
    // The title bar is drawn by the interface's module script, so the script has loaded and run.
    assert.equal(await page.textContent('.title-name'), 'Halvora');
    const answers = await evaluate(page, async () => {
      // XMLHttpRequest, since this web engine's fetch() refuses schemes of the application's own.
      const answer = (url) =>
        new Promise((resolve) => {
          const request = new XMLHttpRequest();
          request.open('GET', url);
          request.onload = () => resolve([request.status, request.getResponseHeader('content-type')]);
          request.onerror = () => resolve('failed');
          request.send();
        });
      return {
        page: await answer('./index.html'),
        folder: await answer('./'),
        missing: await answer('./assets/missing.js'),
        // The script and the styles are written into the page: nothing else is fetched before it draws.
        fetchedParts: document.querySelectorAll('script[src], link[rel=stylesheet]').length,
      };
    });
    assert.deepEqual(answers.page, [200, 'text/html']);
    assert.deepEqual(answers.folder, [200, 'text/html']);
    assert.equal(answers.fetchedParts, 0);
    assert.equal(answers.missing, 'failed');
  });

  const calls = [
    { name: 'nope', args: {}, expected: { ok: false, error: 'Command nope not found' } },
    { name: 'Check_Mount', args: { letter: 'Q' }, expected: { ok: false, error: 'Command Check_Mount not found' } },
    { name: 'check_mount', args: { letter: 'Q' }, expected: { ok: true, value: false } },
  ];
  for (const { name, args, expected } of calls) {
    test(`invoke(${JSON.stringify(name)}, ${JSON.stringify(args)}) gives ${JSON.stringify(expected)}`, { timeout }, async () => {
      assert.deepEqual(await invoke(page, name, args), expected);
    });
  }

  test('a bad argument rejects with the argument failure text', { timeout }, async () => {
    const reply = await invoke(page, 'check_mount', { letter: 'AB' });
    assert.equal(reply.ok, false);
    assert.equal(typeof reply.error, 'string');
    assert.ok(
      reply.error.startsWith('invalid args `letter` for command `check_mount`: '),
      `unexpected failure text: ${reply.error}`,
    );
  });

  test('calls made together each get their own reply', { timeout }, async () => {
    const replies = await evaluate(page, () =>
      Promise.all(
        Array.from({ length: 24 }, (_, i) =>
          window.halvora.invoke(i % 2 ? `nope${i}` : 'check_mount', { letter: 'Q' }).then(
            (value) => ({ ok: true, value }),
            (error) => ({ ok: false, error }),
          ),
        ),
      ),
    );
    replies.forEach((reply, i) =>
      assert.deepEqual(reply, i % 2 ? { ok: false, error: `Command nope${i} not found` } : { ok: true, value: false }),
    );
  });

  test('a call made as the document starts, before the channel is up, is answered', { timeout }, async () => {
    // The test's own start script runs before the bridge's. It sees the bridge's first look at
    // window.halvora and calls invoke in the microtask right after the bridge's script, when the
    // channel to the core cannot be up yet.
    const startScript = page.addInitScript(() => {
      Object.defineProperty(window, 'halvora', {
        configurable: true,
        get() {
          queueMicrotask(() => {
            window.earlyCall = window.halvora
              .invoke('nope', {})
              .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
          });
          return undefined;
        },
      });
    });
    await within('the start script to be installed', startScript);
    await page.reload();
    await page.waitForFunction(() => window.earlyCall !== undefined);
    assert.deepEqual(await evaluate(page, () => window.earlyCall), { ok: false, error: 'Command nope not found' });
  });
});
