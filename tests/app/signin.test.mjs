// Connecting an account through the browser in the real application. The desktop opens the
// browser: with no handler registered (XDG_DATA_DIRS points at an empty folder), xdg-open hands
// the address to $BROWSER, here a script that writes it down. The test then plays the provider's
// redirect to the application's listener on 127.0.0.1:14322. The provider's token endpoint is out
// of reach in the tests' network, so the sign-in ends there with the client's own text.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  browserStandIn,
  connectPage,
  invoke,
  makeTempDir,
  startApp,
  startDisplay,
  stopEverything,
  waitFor,
  within,
} from './harness.mjs';

const timeout = 180_000;
const port = 14322;
const inProgress =
  'An authentication process is already in progress. Please check your browser or try again in a few minutes.';
after(stopEverything);

describe('signing in through the browser', () => {
  let screen;
  let app;
  let page;
  let temp;
  let browser;
  before(async () => {
    temp = makeTempDir('halvora-signin-');
    browser = browserStandIn(temp.dir);
    screen = await startDisplay();
    app = await startApp({
      display: screen.display,
      // With registrations: the application's own flow, not the engine's.
      program: process.env.HALVORA_REGISTERED_APP,
      env: {
        ...browser.env,
        // The system's error texts are compared in English.
        LC_ALL: 'C.UTF-8',
      },
    });
    page = await connectPage(app);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
    temp?.remove();
  });

  const opened = () => browser.opened();

  test('the browser gets the provider, the redirect the success page, and other calls answer meanwhile', { timeout }, async () => {
    const signIn = invoke(page, 'start_auth', { provider: 'gdrive-1', clientId: '', clientSecret: '' });
    const [address] = await waitFor('the browser to be opened', () => opened().length > 0 && opened(), app);
    const url = new URL(address);
    assert.equal(`${url.origin}${url.pathname}`, 'https://accounts.google.com/o/oauth2/v2/auth');
    const query = url.searchParams;
    assert.equal(query.get('response_type'), 'code');
    assert.equal(query.get('code_challenge_method'), 'S256');
    assert.equal(query.get('redirect_uri'), `http://127.0.0.1:${port}`);
    assert.equal(query.get('scope'), 'https://www.googleapis.com/auth/drive');
    assert.match(query.get('state'), /^[A-Za-z0-9_-]{22}$/);
    assert.match(query.get('code_challenge'), /^[A-Za-z0-9_-]{43}$/);

    // While the sign-in waits for the browser, other calls are answered, and a second sign-in is refused.
    assert.deepEqual(await invoke(page, 'check_mount', { letter: 'G' }), { ok: true, value: false });
    assert.deepEqual(await invoke(page, 'start_auth', { provider: 'dropbox-1', clientId: '', clientSecret: '' }), {
      ok: false,
      error: inProgress,
    });

    const favicon = await within('the answer to /favicon.ico', fetch(`http://127.0.0.1:${port}/favicon.ico`));
    assert.equal(favicon.status, 404);
    assert.equal(favicon.headers.get('cache-control'), 'no-store');
    const redirect = await within(
      'the answer to the redirect',
      fetch(`http://127.0.0.1:${port}/?code=abc&state=${encodeURIComponent(query.get('state'))}`),
    );
    assert.equal(redirect.status, 200);
    assert.match(await redirect.text(), /Google has securely verified your account\./);

    assert.deepEqual(await signIn, { ok: false, error: 'Request failed' });
    assert.equal(opened().length, 1);
  });

  test('a port held by another program is refused with the system text, and the next sign-in starts', { timeout }, async () => {
    const holder = createServer();
    await within('the port to be held', new Promise((resolve) => holder.listen(port, '127.0.0.1', resolve)));
    try {
      assert.deepEqual(await invoke(page, 'start_auth', { provider: 'yandex-1', clientId: '', clientSecret: '' }), {
        ok: false,
        error: 'Failed to start server: Address already in use (os error 98)',
      });
    } finally {
      await within('the port to be let go', new Promise((resolve) => holder.close(resolve)));
    }
    // The refused sign-in left neither the guard taken nor a listener behind.
    const signIn = invoke(page, 'start_auth', { provider: 'yandex-1', clientId: '', clientSecret: '' });
    const addresses = await waitFor('the browser to be opened again', () => opened().length === 2 && opened(), app);
    const url = new URL(addresses[1]);
    assert.equal(`${url.origin}${url.pathname}`, 'https://oauth.yandex.com/authorize');
    assert.equal(url.searchParams.get('scope'), null);
    const state = encodeURIComponent(url.searchParams.get('state'));
    const refused = await within(
      'the answer to a provider error',
      fetch(`http://127.0.0.1:${port}/?error=%3Cb%3Eaccess_denied%3C%2Fb%3E&state=${state}`),
    );
    assert.equal(refused.status, 200);
    assert.match(await refused.text(), /Error: &lt;b&gt;access_denied&lt;\/b&gt;/);
    assert.deepEqual(await signIn, { ok: false, error: 'OAuth error from provider: <b>access_denied</b>' });
  });
});
