// A whole browser sign-in in the real application, from the dashboard to the engine. The application
// is the test build halvora_loopback_providers: the same application, with every provider at a fake
// OAuth provider on 127.0.0.1 at the port the build was configured with (HALVORA_TEST_PROVIDER_PORT).
// The test serves that provider, adds a Dropbox account in the dashboard and connects it. The browser
// is a script that writes the address down (xdg-open hands it to $BROWSER when no handler is
// registered); the test then plays the browser: it follows the authorization address to the provider,
// whose consent redirects to the application's listener with the code. The application exchanges the
// code at the provider, writes the account's remote and marker, and the card mounts the drive with the
// real engine. Screenshots of each screen go to ui/test-artifacts/app/.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, remoteSection, secretTool, startSignInSession, stopEverything, waitFor, within } from './harness.mjs';
import { processesNaming } from './mounts.mjs';

const timeout = 180_000;
const listenerPort = 14322;
const providerPort = Number(process.env.HALVORA_TEST_PROVIDER_PORT);
const program = process.env.HALVORA_LOOPBACK_APP;
// The registration compiled into the test build.
const client = { id: 'halvora-test-client', secret: 'halvora-test-secret' };
const artifacts = path.resolve(process.env.HALVORA_UI_DIR, 'test-artifacts/app');
after(stopEverything);

const base64url = (bytes) => Buffer.from(bytes).toString('base64url');

/**
 * A provider's authorization and token endpoints (Dropbox's paths), as strict as a real one about
 * what a code exchange and a token refresh must carry. The authorization endpoint consents at once
 * and redirects to the redirect address with a fresh code. Every request is kept in requests.
 */
async function startProvider(port) {
  const provider = { requests: [], issued: null, refreshed: [] };
  const codes = new Map();
  const answer = (response, status, body, headers = {}) => {
    response.writeHead(status, { 'Cache-Control': 'no-store', ...headers });
    response.end(typeof body === 'string' ? body : JSON.stringify(body));
  };
  const refuse = (response, error, description) =>
    answer(response, 400, { error, error_description: description }, { 'Content-Type': 'application/json' });
  const server = createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      const url = new URL(request.url, `http://127.0.0.1:${port}`);
      provider.requests.push({
        method: request.method,
        path: url.pathname,
        query: url.searchParams,
        headers: request.headers,
        body,
      });
      if (request.method === 'GET' && url.pathname === '/oauth2/authorize') {
        const query = url.searchParams;
        if (query.get('client_id') !== client.id || query.get('response_type') !== 'code')
          return answer(response, 400, 'unknown client or response type');
        if (query.get('code_challenge_method') !== 'S256' || !query.get('code_challenge'))
          return answer(response, 400, 'PKCE with S256 is required');
        const code = base64url(randomBytes(16));
        codes.set(code, { challenge: query.get('code_challenge'), redirectUri: query.get('redirect_uri') });
        const back = new URL(query.get('redirect_uri'));
        back.searchParams.set('code', code);
        back.searchParams.set('state', query.get('state'));
        return answer(response, 302, '', { Location: back.href });
      }
      if (request.method === 'POST' && url.pathname === '/oauth2/token') {
        const form = new URLSearchParams(body);
        const basic = `Basic ${Buffer.from(`${client.id}:${client.secret}`).toString('base64')}`;
        const inForm = form.get('client_id') === client.id && form.get('client_secret') === client.secret;
        if (request.headers.authorization !== basic && !inForm)
          return refuse(response, 'invalid_client', 'wrong client');
        if (form.get('grant_type') === 'refresh_token') {
          if (form.get('refresh_token') !== provider.issued?.refresh_token)
            return refuse(response, 'invalid_grant', 'unknown refresh token');
          const access = `access-${base64url(randomBytes(12))}`;
          provider.refreshed.push(access);
          return answer(
            response,
            200,
            { access_token: access, token_type: 'bearer', expires_in: 14400 },
            { 'Content-Type': 'application/json' },
          );
        }
        const grant = codes.get(form.get('code'));
        // A code is good for one exchange.
        codes.delete(form.get('code'));
        if (form.get('grant_type') !== 'authorization_code' || !grant)
          return refuse(response, 'invalid_grant', 'unknown code');
        if (form.get('redirect_uri') !== grant.redirectUri)
          return refuse(response, 'invalid_grant', 'redirect_uri differs');
        if (
          base64url(
            createHash('sha256')
              .update(form.get('code_verifier') ?? '')
              .digest(),
          ) !== grant.challenge
        )
          return refuse(response, 'invalid_grant', 'code_verifier does not match');
        provider.issued = {
          access_token: `access-${base64url(randomBytes(12))}`,
          refresh_token: `refresh-${base64url(randomBytes(12))}`,
        };
        return answer(
          response,
          200,
          { ...provider.issued, token_type: 'bearer', expires_in: 14400 },
          { 'Content-Type': 'application/json' },
        );
      }
      // Who signed in, for the access token it issued.
      if (request.method === 'POST' && url.pathname === '/2/users/get_current_account') {
        if (!provider.issued || request.headers.authorization !== `Bearer ${provider.issued.access_token}`)
          return answer(response, 401, { error: 'invalid_access_token' }, { 'Content-Type': 'application/json' });
        return answer(
          response,
          200,
          { account_id: 'dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc', email: 'alice@example.com' },
          { 'Content-Type': 'application/json' },
        );
      }
      return answer(response, 404, 'Not Found');
    });
  });
  await within(
    `the fake provider to listen on 127.0.0.1:${port}`,
    new Promise((resolve, reject) => {
      server.once('error', (error) =>
        reject(
          error.code === 'EADDRINUSE'
            ? new Error(
                `port ${port} on 127.0.0.1 is in use by another program, and the test build of the application ` +
                  `reaches its providers only there. Stop that program, or configure the build with ` +
                  `-DHALVORA_TEST_PROVIDER_PORT=<a free port> and build again.`,
              )
            : error,
        ),
      );
      server.listen(port, '127.0.0.1', resolve);
    }),
  );
  provider.stop = () => {
    server.closeAllConnections();
    return within('the fake provider to close', new Promise((resolve) => server.close(resolve)));
  };
  return provider;
}

describe('a browser sign-in through the provider', () => {
  let session;
  let provider;
  let home;
  let browser;
  let app;
  let page;
  let accountId;
  before(async () => {
    assert.ok(program && providerPort, 'HALVORA_LOOPBACK_APP and HALVORA_TEST_PROVIDER_PORT come from CTest');
    mkdirSync(artifacts, { recursive: true });
    session = await startSignInSession({
      prefix: 'halvora-provider-signin-',
      program,
      startProvider: () => startProvider(providerPort),
      env: {
        // The engine inherits it: its token refreshes go to the fake provider too.
        RCLONE_DROPBOX_TOKEN_URL: `http://127.0.0.1:${providerPort}/oauth2/token`,
      },
    });
    ({ provider, home, browser, app, page } = session);
  });
  after(() => session?.stop({ accountId }));

  const opened = () => browser.opened();
  const shoot = (name) =>
    within(`a screenshot of ${name}`, page.screenshot({ path: path.join(artifacts, `provider-signin-${name}.png`) }));

  test('an added account signs in, gets its remote and marker, and the card shows the mount', { timeout }, async () => {
    await page.getByRole('button', { name: 'Dropbox' }).click();
    const cards = page.locator('section[data-account^="dropbox-"]');
    await waitFor('the Dropbox panel with its first card', async () => (await cards.count()) === 1, app);
    await page.getByRole('button', { name: 'Add Another Dropbox Account' }).click();
    await waitFor('the added card', async () => (await cards.count()) === 2, app);
    const card = cards.nth(1);
    accountId = await card.getAttribute('data-account');
    assert.match(accountId, /^dropbox-\d{13}$/);
    const letter = (await card.getAttribute('aria-label')).match(/^Account \(([A-Z]):\)$/)[1];
    assert.notEqual(letter, 'X', "the first Dropbox account's letter is not given again");
    await waitFor('the added card to settle', async () => (await card.getAttribute('data-status')) === 'idle', app);
    await shoot('added');

    await card.getByRole('button', { name: 'Connect Account' }).click();
    const [address] = await waitFor('the browser to be opened', () => opened().length > 0 && opened(), app);
    const authorization = new URL(address);
    assert.equal(
      `${authorization.origin}${authorization.pathname}`,
      `http://127.0.0.1:${providerPort}/oauth2/authorize`,
    );
    assert.equal(authorization.searchParams.get('redirect_uri'), `http://127.0.0.1:${listenerPort}`);
    assert.equal(await card.getByRole('button', { name: 'Authenticating...' }).isDisabled(), true);
    await shoot('authenticating');

    // The browser: to the provider, whose consent sends it back to the application.
    const consent = await within('the browser to reach the listener through the provider', fetch(address));
    assert.equal(consent.url.startsWith(`http://127.0.0.1:${listenerPort}/?code=`), true, consent.url);
    assert.equal(consent.status, 200);
    assert.match(await consent.text(), /Dropbox has securely verified your account\./);

    // The exchange carried the verifier of the challenge (the provider refuses anything else).
    await waitFor(
      'the card to leave the sign-in',
      async () => (await card.getAttribute('data-status')) !== 'authenticating',
      app,
    );
    const exchanges = provider.requests.filter(
      (r) => r.path === '/oauth2/token' && new URLSearchParams(r.body).get('grant_type') === 'authorization_code',
    );
    assert.equal(exchanges.length, 1, 'one code exchange');
    assert.ok(provider.issued, `the provider issued tokens; its requests: ${JSON.stringify(provider.requests)}`);

    // The engine's answer, as the card shows it: the engine still runs when the mount step looks.
    const settled = await waitFor(
      "the card to show the mount's answer",
      async () => ['connected', 'error'].includes(await card.getAttribute('data-status')) && card.textContent(),
      app,
    );
    assert.equal(await card.getAttribute('data-status'), 'connected', settled);
    assert.equal(
      (await card.locator('.status-ok').textContent()).trim(),
      `Successfully connected and mounted to ${letter}: drive!`,
    );
    // Whose account it is, as the provider said after the sign-in; kept in the account's record.
    await card.getByText('Signed in as alice@example.com', { exact: true }).waitFor();
    const records = path.join(home, '.config/com.halvora.skyferry/accounts/dropbox.json');
    const identity = () => JSON.parse(readFileSync(records, 'utf8')).find((r) => r.id === accountId)?.identity;
    assert.deepEqual(identity(), {
      id: 'dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc',
      name: 'alice@example.com',
    });
    assert.equal(statSync(records).mode & 0o777, 0o600);
    await shoot('connected');

    // The account's remote holds the registration and the tokens the provider issued; the engine may
    // already have put a refreshed access token in (see below), never another refresh token.
    const config = path.join(home, '.config/com.halvora.skyferry/rclone.conf');
    // The engine saves the file by moving it away and a new one in: a look between the two finds none.
    const remote = () => {
      try {
        return remoteSection(readFileSync(config, 'utf8'), accountId);
      } catch (error) {
        if (error.code === 'ENOENT') return null;
        throw error;
      }
    };
    const written = await waitFor(`the remote ${accountId} in ${config}`, async () => remote(), app);
    assert.deepEqual(
      { type: written.type, client_id: written.client_id, client_secret: written.client_secret },
      { type: 'dropbox', client_id: client.id, client_secret: client.secret },
    );
    const token = JSON.parse(written.token);
    assert.equal(token.refresh_token, provider.issued.refresh_token);
    assert.ok([provider.issued.access_token, ...provider.refreshed].includes(token.access_token), written.token);
    const marker = () => secretTool('read the marker', ['lookup', 'server', 'driftmount', 'user', accountId]);
    assert.notEqual(await marker(), '', "the account's marker is in the Secret Service");
    assert.deepEqual(await invoke(page, 'check_auth', { provider: accountId }), { ok: true, value: true });

    // The engine took the remote as it was written: the token counts as expired, so the engine
    // refreshes it with the refresh token under the same registration and saves the new access token
    // in the remote. (The provider's file API is out of reach in the tests' network, so the engine
    // then keeps retrying, and its folder does not become a mount while this test runs.)
    assert.equal(processesNaming(`${accountId}:`).length, 1, 'one engine serves the account');
    await waitFor('the engine to refresh the token at the provider', async () => provider.refreshed.length > 0, app);
    await waitFor(
      'the engine to save the refreshed token in the remote',
      async () => provider.refreshed.includes(JSON.parse(remote()?.token ?? '{}').access_token),
      app,
    );

    // Logging out from the card takes all of it away again.
    await card.getByRole('button', { name: 'Logout' }).click();
    await waitFor(
      'the card to offer a new connection',
      () => card.getByRole('button', { name: 'Connect Account' }).isVisible(),
      app,
    );
    await waitFor('the engine to end', async () => processesNaming(`${accountId}:`).length === 0, app);
    assert.doesNotMatch(readFileSync(config, 'utf8'), new RegExp(`\\[${accountId}\\]`));
    assert.equal(await marker(), '', "the account's marker is gone");
    assert.equal(identity(), undefined, 'who signed in is forgotten');
    assert.deepEqual(await invoke(page, 'check_auth', { provider: accountId }), { ok: true, value: false });
    await shoot('logged-out');
  });
});
