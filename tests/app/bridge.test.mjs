// The page in the real application: the interface served from the executable, and the call
// function window.halvora.invoke that reaches the command table.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { connectPage, evaluate, invoke, startApp, startDisplay, stopEverything, within } from './harness.mjs';

const timeout = 180_000;
after(stopEverything);

// What the page gets when it reads an address with fetch() and with XMLHttpRequest: the text, or
// "failed" when the engine refuses the read.
const read = (page, url) =>
  evaluate(page, async (address) => {
    const byFetch = fetch(address).then(
      (response) => response.text(),
      () => 'failed',
    );
    const byRequest = new Promise((resolve) => {
      const request = new XMLHttpRequest();
      request.onload = () => resolve(request.responseText);
      request.onerror = () => resolve('failed');
      try {
        request.open('GET', address);
        request.send();
      } catch {
        resolve('failed');
      }
    });
    return { fetch: await byFetch, request: await byRequest };
  }, url);

// Adds a script to the page and tells whether it ran.
const addScript = () => {
  const script = document.createElement('script');
  script.textContent = 'window.addedScriptRan = true;';
  document.head.append(script);
  return window.addedScriptRan ? 'ran' : 'not run';
};

describe('the page of the running application', () => {
  let screen;
  let app;
  let page;
  // A file of the user's that no document of the page may read.
  const secretUrl = () => pathToFileURL(path.join(app.home, 'secret.txt')).href;
  before(async () => {
    screen = await startDisplay({ tray: true });
    app = await startApp({ display: screen.display });
    writeFileSync(path.join(app.home, 'secret.txt'), 'the user\'s own');
    page = await connectPage(app);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
  });

  test('the interface is served from the executable as one page of HTML, under its content policy', { timeout }, async () => {
    assert.equal(page.url(), 'halvora://app/index.html');
    // The title bar is drawn by the interface's module script, so the script has loaded and run.
    assert.equal(await page.textContent('.title-name'), 'Halvora');
    const shown = await evaluate(page, () => ({
      // The script and the styles are written into the page: nothing else is fetched before it draws.
      fetchedParts: document.querySelectorAll('script[src], link[rel=stylesheet]').length,
      // The page's own style sheet sets the first; the second is a style its script sets.
      sidebarWidth: document.querySelector('.sidebar').getBoundingClientRect().width,
      logoWidth: document.querySelector('.sidebar .logo').getBoundingClientRect().width,
    }));
    assert.deepEqual(shown, { fetchedParts: 0, sidebarWidth: 170, logoWidth: 20 });
    // Under the page's policy a script added to it never runs, and it reaches nothing, not even itself.
    assert.equal(await evaluate(page, addScript), 'not run');
    assert.deepEqual(await read(page, './index.html'), { fetch: 'failed', request: 'failed' });
    assert.deepEqual(await read(page, secretUrl()), { fetch: 'failed', request: 'failed' });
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

  // The failure's kind comes from the core, over the dashboard's pipe, beside its text.
  test('a failure rejects with its kind and its text, which is also its string', { timeout }, async () => {
    const failureOf = (name, args) =>
      within(
        `the failure of ${name}`,
        page.evaluate(
          ([name, args]) =>
            window.halvora.invoke(name, args).then(
              () => 'no failure',
              (error) => ({ kind: error.kind, message: error.message, text: String(error), keys: Object.keys(error) }),
            ),
          [name, args],
        ),
      );
    const keys = ['kind', 'message', 'toString'];
    assert.deepEqual(await failureOf('nope', {}), {
      kind: 'other',
      message: 'Command nope not found',
      text: 'Command nope not found',
      keys,
    });
    // The engine has no remote of this account: no mount could ever work.
    const mount = await failureOf('mount_drive', { provider: 'gdrive-404', letter: 'Q' });
    assert.equal(mount.kind, 'backend-missing', mount.message);
    assert.match(mount.message, /^Mount failed: [\s\S]*didn't find section in config file/);
    assert.equal(mount.text, mount.message);
  });

  test('calls made together each get their own reply', { timeout }, async () => {
    const replies = await evaluate(page, () =>
      Promise.all(
        Array.from({ length: 24 }, (_, i) =>
          window.halvora.invoke(i % 2 ? `nope${i}` : 'check_mount', { letter: 'Q' }).then(
            (value) => ({ ok: true, value }),
            (error) => ({ ok: false, error: String(error) }),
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
              .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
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

  // The page's policy refuses every read; set aside, it shows what the web engine itself allows.
  test('with the content policy set aside, the page reads its own files and no file of the user', { timeout }, async () => {
    const session = await within('a DevTools session', page.context().newCDPSession(page));
    await within('the policy to be set aside', session.send('Page.setBypassCSP', { enabled: true }));
    await page.reload();
    await page.waitForFunction(() => typeof window.halvora?.invoke === 'function');
    assert.equal(await evaluate(page, addScript), 'ran');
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
      };
    });
    assert.deepEqual(answers, { page: [200, 'text/html'], folder: [200, 'text/html'], missing: 'failed' });
    assert.deepEqual(await read(page, secretUrl()), { fetch: 'failed', request: 'failed' });
  });
});
