// The page never leaves the interface: links go to the default browser (a stand-in that records
// what it was given), every other way away is refused, the channel to the core exists only on the
// interface's own documents, and a render process that dies brings the interface back.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  browserStandIn,
  connectPage,
  evaluate,
  evaluateWithoutPlaywright,
  windowsOf,
  invoke,
  makeTempDir,
  startApp,
  startDisplay,
  stopEverything,
  waitFor,
  within,
} from './harness.mjs';

const timeout = 180_000;
after(stopEverything);

describe('one page only', () => {
  let screen;
  let app;
  let page;
  let temp;
  let browser;
  const opened = () => browser.opened();

  before(async () => {
    screen = await startDisplay();
    temp = makeTempDir('halvora-browser-');
    browser = browserStandIn(temp.dir);
    app = await startApp({ display: screen.display, env: browser.env });
    page = await connectPage(app);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
    temp?.remove();
  });

  const interfaceUrl = 'halvora://app/index.html';

  test('a link to a web address opens in the browser; the page stays', { timeout }, async () => {
    await evaluate(page, () => {
      const link = document.createElement('a');
      link.id = 'web-link';
      link.href = 'http://127.0.0.1:9/linked?a=1&b=2';
      link.textContent = 'a link';
      link.style.cssText = 'position:fixed;top:100px;left:100px;z-index:99';
      document.body.append(link);
    });
    await page.click('#web-link', { noWaitAfter: true });
    await waitFor('the browser to be given the link', () => opened().length > 0, app);
    assert.deepEqual(opened(), ['http://127.0.0.1:9/linked?a=1&b=2']);
    assert.equal(page.url(), interfaceUrl);
  });

  const openerCalls = [
    ['opener|open_url', { url: 'file:///etc/passwd' }, /^Only http and https addresses can be opened/],
    ['opener|open_url', { url: 'javascript:alert(1)' }, /^Only http and https addresses can be opened/],
    ['opener|open_url', { url: 'http:///no-host' }, /^Only http and https addresses can be opened/],
    ['opener|open_url', {}, /^invalid args `url` for command `opener\|open_url`/],
    [
      'opener|reveal_item',
      { path: '/no/such/file' },
      /^Only files and folders on Halvora's drives and in its Unsent folder can be opened; \/no\/such\/file is not one of them\.$/,
    ],
    ['opener|open_path', { path: '/etc' }, /^Only files and folders on Halvora's drives .* \/etc is not one of them\.$/],
    ['opener|open_path', { path: 'relative/folder' }, /is not a full path/],
  ];
  for (const [name, args, error] of openerCalls) {
    test(`${name}(${JSON.stringify(args)}) is refused`, { timeout }, async () => {
      const reply = await invoke(page, name, args);
      assert.equal(reply.ok, false);
      assert.match(reply.error, error);
    });
  }

  test('opener|open_url opens a web address in the browser', { timeout }, async () => {
    assert.deepEqual(await invoke(page, 'opener|open_url', { url: 'https://127.0.0.1:9/opened' }), {
      ok: true,
      value: null,
    });
    await waitFor('the browser to be given the address', () => opened().includes('https://127.0.0.1:9/opened'), app);
  });

  test('the error page of a missing interface file has no channel to the core', { timeout }, async () => {
    await evaluate(page, () => {
      window.location.href = 'halvora://app/missing.html';
    });
    // The web engine shows its error page as a document of its own origin.
    await waitFor(
      'the error page',
      () =>
        evaluate(page, () => location.protocol === 'chrome-error:' && document.readyState === 'complete').catch(
          () => false,
        ),
      app,
    );
    const transport = await evaluate(page, () => (typeof qt === 'undefined' ? 'none' : typeof qt.webChannelTransport));
    assert.ok(['none', 'undefined'].includes(transport), `qt.webChannelTransport is ${transport}`);
    assert.equal(await evaluate(page, () => typeof window.halvora), 'undefined');

    await within('the interface to load again', page.goto(interfaceUrl));
    await waitFor(
      'the call function',
      () => evaluate(page, () => typeof window.halvora?.invoke === 'function').catch(() => false),
      app,
    );
    assert.deepEqual(await invoke(page, 'app|name'), { ok: true, value: 'Halvora' });
  });

  // Playwright waits for every navigation that a page starts to end, and a refused one never does
  // in this web engine; it holds up a page that calls window.open (see the harness), and it gives up
  // on a page whose render process died. So these run last, over a DevTools connection of their own.
  test('a render process that dies brings the interface back', { timeout }, async () => {
    await within('the DevTools connection to close', app.browser.close());
    app.browser = null;
    await evaluateWithoutPlaywright(app, 'window.beforeCrash = true');
    // The render processes are descendants of the application (through the web engine's zygote).
    const renderers = () => {
      const parents = new Map();
      for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
        try {
          const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
          parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
        } catch {
          // Ended meanwhile.
        }
      }
      const descends = (pid) => {
        for (let p = parents.get(pid); p; p = parents.get(p)) if (p === app.pid) return true;
        return false;
      };
      return [...parents.keys()].filter((pid) => {
        try {
          return descends(pid) && readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
        } catch {
          return false;
        }
      });
    };
    const killed = renderers();
    assert.ok(killed.length > 0, 'no render process of the application was found');
    for (const pid of killed) process.kill(Number(pid), 'SIGKILL');
    const answer = () =>
      evaluateWithoutPlaywright(
        app,
        "window.beforeCrash ? null : (window.halvora?.invoke('app|version').catch(() => null) ?? null)",
      ).catch(() => null);
    assert.equal(await waitFor('the interface to be loaded again and answer', answer, app), '5.21.0');
    assert.equal(app.exit, null);
  });

  test('scripts, forms, new windows and frames cannot lead away', { timeout }, async () => {
    const topLevel = async () => (await windowsOf(app)).filter((w) => w.topLevel && !w.overrideRedirect).length;
    const windowsBefore = await topLevel();
    const run = (expression) => evaluateWithoutPlaywright(app, expression);
    await run(`(() => {
      window.stayed = true;
      window.popup = window.open('http://127.0.0.1:9/popup');
      window.location.href = 'http://127.0.0.1:9/assigned';
      const form = document.createElement('form');
      form.method = 'post';
      form.action = 'http://127.0.0.1:9/posted';
      document.body.append(form);
      form.submit();
      window.refused = [];
      document.addEventListener('securitypolicyviolation', (e) => window.refused.push(e.violatedDirective + ' ' + e.blockedURI));
      const frame = document.createElement('iframe');
      frame.id = 'foreign-frame';
      frame.src = 'http://127.0.0.1:9/framed';
      document.body.append(frame);
      window.location.href = 'file:///etc/passwd';
      return true;
    })()`);
    // The browser gets this address after all of them were tried; none of them went there.
    await run("window.halvora.invoke('opener|open_url', { url: 'https://127.0.0.1:9/second' })");
    await waitFor('the browser to be given the second address', () => opened().includes('https://127.0.0.1:9/second'), app);
    assert.deepEqual(opened(), ['http://127.0.0.1:9/linked?a=1&b=2', 'https://127.0.0.1:9/opened', 'https://127.0.0.1:9/second']);
    assert.equal(await run('location.href'), interfaceUrl);
    assert.equal(await run('window.stayed'), true);
    assert.equal(await run("window.halvora.invoke('app|name')"), 'Halvora');
    // The page's content policy refuses the frame's address before it is asked for: the frame holds
    // the engine's refusal, a document of no origin.
    await waitFor('the frame to be refused', () => run('window.refused.length > 0'), app);
    assert.deepEqual(await run('window.refused'), ['frame-src http://127.0.0.1:9']);
    assert.equal(await topLevel(), windowsBefore);
  });
});
