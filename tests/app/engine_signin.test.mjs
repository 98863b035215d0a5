// A whole sign-in of a build without client registrations: the test build halvora_engine_providers
// has none, so start_auth runs the engine's own sign-in ("rclone authorize"), which this test points
// at its fake provider through RCLONE_DRIVE_AUTH_URL and RCLONE_DRIVE_TOKEN_URL. The browser is a
// script that writes the address down; the test then follows it as a browser would: to the engine's
// listener, which sends it to the provider, whose consent sends it back to the engine.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer, request as httpRequest } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  invoke,
  remoteSection,
  startSignInSession,
  stopEverything,
  waitFor,
  within,
} from "./harness.mjs";

const timeout = 180_000;
const enginePort = 53682;
const providerPort = Number(process.env.HALVORA_TEST_PROVIDER_PORT);
const program = process.env.HALVORA_ENGINE_APP;
after(stopEverything);

/** Google's endpoints as the engine reaches them: consent at once, and a token for the code. */
async function startProvider(port) {
  const provider = { requests: [], issued: null };
  const server = createServer((request, response) => {
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const url = new URL(request.url, `http://127.0.0.1:${port}`);
      provider.requests.push({
        method: request.method,
        path: url.pathname,
        body,
      });
      if (request.method === "GET" && url.pathname === "/auth") {
        const back = new URL(url.searchParams.get("redirect_uri"));
        back.searchParams.set("code", "engine-code");
        back.searchParams.set("state", url.searchParams.get("state"));
        response.writeHead(302, { Location: back.href });
        return response.end();
      }
      if (request.method === "POST" && url.pathname === "/token") {
        const form = new URLSearchParams(body);
        if (
          form.get("grant_type") !== "authorization_code" ||
          form.get("code") !== "engine-code"
        ) {
          response.writeHead(400, { "Content-Type": "application/json" });
          return response.end(JSON.stringify({ error: "invalid_grant" }));
        }
        provider.issued = {
          access_token: `access-${randomBytes(8).toString("hex")}`,
          refresh_token: `refresh-${randomBytes(8).toString("hex")}`,
          token_type: "Bearer",
          expires_in: 3600,
        };
        response.writeHead(200, { "Content-Type": "application/json" });
        return response.end(JSON.stringify(provider.issued));
      }
      response.writeHead(404);
      response.end();
    });
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  provider.stop = () => new Promise((resolve) => server.close(resolve));
  return provider;
}

/** A GET that follows redirects as a browser does, each step bounded. */
function browse(address, redirects = 5) {
  return new Promise((resolve, reject) => {
    const req = httpRequest(address, { timeout: 20_000 }, (response) => {
      let body = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (body += chunk));
      response.on("end", () => {
        if (response.headers.location && redirects > 0)
          resolve(
            browse(
              new URL(response.headers.location, address).href,
              redirects - 1,
            ),
          );
        else resolve({ status: response.statusCode, url: address, body });
      });
    });
    req.on("timeout", () =>
      req.destroy(new Error(`no answer from ${address}`)),
    );
    req.on("error", reject);
    req.end();
  });
}

/** Whether something listens on a loopback port. */
function listening(port) {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once("error", () => resolve(true));
    probe.listen(port, "127.0.0.1", () => probe.close(() => resolve(false)));
  });
}

describe("a sign-in through the engine in a build without registrations", () => {
  let session;
  let provider;
  let home;
  let browser;
  let app;
  let page;
  const accountId = `gdrive-${Date.now()}`;
  before(async () => {
    assert.ok(
      program && providerPort,
      "HALVORA_ENGINE_APP and HALVORA_TEST_PROVIDER_PORT come from CTest",
    );
    session = await startSignInSession({
      prefix: "halvora-engine-signin-",
      program,
      startProvider: () => startProvider(providerPort),
      env: {
        // The engine the application starts inherits them.
        RCLONE_DRIVE_AUTH_URL: `http://127.0.0.1:${providerPort}/auth`,
        RCLONE_DRIVE_TOKEN_URL: `http://127.0.0.1:${providerPort}/token`,
      },
    });
    ({ provider, home, browser, app, page } = session);
  });
  after(() => session?.stop({ accountId }));

  test(
    "start_auth opens the engine link, and the remote has the engine token and no client",
    { timeout },
    async () => {
      const signingIn = invoke(page, "start_auth", {
        provider: accountId,
        clientId: "",
        clientSecret: "",
      });
      const [link] = await waitFor(
        "the browser to be opened",
        () => browser.opened().length > 0 && browser.opened(),
        app,
      );
      assert.match(
        link,
        /^http:\/\/127\.0\.0\.1:53682\/auth\?state=[\w-]{22}$/,
      );

      const page200 = await within(
        "the browser to come back to the engine",
        browse(link),
      );
      assert.equal(page200.status, 200);
      assert.equal(
        page200.url.startsWith(`http://127.0.0.1:${enginePort}/?`),
        true,
        page200.url,
      );
      assert.deepEqual(await signingIn, {
        ok: true,
        value: "Authenticated successfully",
      });

      const config = path.join(
        home,
        ".config/com.halvora.skyferry/rclone.conf",
      );
      const section = remoteSection(readFileSync(config, "utf8"), accountId);
      assert.ok(section, `the remote ${accountId} is in ${config}`);
      assert.equal(section.type, "drive");
      assert.equal("client_id" in section, false, JSON.stringify(section));
      assert.equal("client_secret" in section, false, JSON.stringify(section));
      const token = JSON.parse(section.token);
      assert.equal(token.access_token, provider.issued.access_token);
      assert.equal(token.refresh_token, provider.issued.refresh_token);
      assert.deepEqual(
        await invoke(page, "check_auth", { provider: accountId }),
        { ok: true, value: true },
      );
      assert.equal(
        await listening(enginePort),
        false,
        "nothing listens on the engine port afterwards",
      );

      const info = await invoke(page, "engine_info", {});
      assert.equal(info.ok, true, JSON.stringify(info));
      assert.equal(info.value.version, "v1.60.1-DEV");
      assert.equal(info.value.backends.includes("drive"), true);
    },
  );
});
