// The page bootstrap (src/dashboard/page/bootstrap.js), run in a fresh script context per case with a
// stand-in for the web channel: the real channel cannot be held back on purpose, and that is the
// moment the bootstrap exists for (calls made before the channel is up).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const source = readFileSync(
  path.join(path.dirname(new URL(import.meta.url).pathname), '../../src/dashboard/page/bootstrap.js'),
  'utf8',
);

/** An element inside a link with the given address (or none). */
class Element {
  constructor(href) {
    this.href = href;
  }
  closest(selector) {
    return selector === 'a[href]' && this.href !== undefined ? this : null;
  }
}

/** Runs the bootstrap in a document at the given address; the channel comes up when open() is called. */
function loadDocument({ protocol = 'halvora:', host = 'app' } = {}) {
  const sent = [];
  const replyHandlers = [];
  const eventHandlers = [];
  const dispatched = [];
  const windowListeners = {};
  const bridge = {
    call: (id, name, args) => sent.push({ id, name, args }),
    replied: { connect: (fn) => replyHandlers.push(fn) },
    event: { connect: (fn) => eventHandlers.push(fn) },
  };
  let channelReady = null;
  class QWebChannel {
    constructor(transport, ready) {
      assert.equal(transport, context.qt.webChannelTransport);
      channelReady = ready;
    }
  }
  class CustomEvent {
    constructor(type, init) {
      this.type = type;
      this.detail = init?.detail;
    }
  }
  const context = {
    qt: { webChannelTransport: {} },
    QWebChannel,
    CustomEvent,
    Element,
    URL,
    addEventListener: (type, fn) => (windowListeners[type] ??= []).push(fn),
    location: { protocol, host, href: `${protocol}//${host}/index.html` },
    document: { addEventListener() {} },
    dispatchEvent: (event) => dispatched.push(event),
    Map,
    Promise,
    Math,
    Date,
    Object,
    String,
    JSON,
  };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(source, context);
  return {
    context,
    sent,
    dispatched,
    open() {
      assert.ok(channelReady, 'the bootstrap did not open the channel');
      channelReady({ objects: { halvoraBridge: bridge } });
    },
    reply(id, ok, value) {
      for (const fn of replyHandlers) fn(id, ok, JSON.stringify([value]));
    },
    windowListeners,
    coreEvent(name, payload) {
      for (const fn of eventHandlers) fn(name, JSON.stringify([payload]));
    },
  };
}

// Objects made inside the document's context have that context's prototypes; compare their JSON.
const plain = (value) => JSON.parse(JSON.stringify(value));

const settled = (promise) =>
  promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error }),
  );

test('calls made before the channel is up are sent in order once it is, and settle', async () => {
  const page = loadDocument();
  const first = settled(page.context.halvora.invoke('check_mount', { letter: 'G' }));
  const second = settled(page.context.halvora.invoke('window|minimize'));
  assert.deepEqual(page.sent, []);

  page.open();
  assert.deepEqual(
    plain(page.sent.map(({ name, args }) => [name, args])),
    [
      ['check_mount', { letter: 'G' }],
      ['window|minimize', {}],
    ],
  );
  assert.notEqual(page.sent[0].id, page.sent[1].id);
  // Replies may come in any order.
  page.reply(page.sent[1].id, true, null);
  page.reply(page.sent[0].id, true, false);
  assert.deepEqual(await first, { ok: true, value: false });
  assert.deepEqual(await second, { ok: true, value: null });
});

test('a call after the channel is up is sent at once; a failure rejects with its kind and text', async () => {
  const page = loadDocument();
  page.open();
  const call = settled(page.context.halvora.invoke('nope', { a: [1, { b: null }] }));
  assert.equal(page.sent.length, 1);
  assert.deepEqual(plain(page.sent[0].args), { a: [1, { b: null }] });
  page.reply(page.sent[0].id, false, 'Command nope not found');
  const plainText = await call;
  assert.equal(plainText.ok, false);
  assert.deepEqual(plain(plainText.error), { kind: 'other', message: 'Command nope not found' });
  assert.equal(String(plainText.error), 'Command nope not found');

  const kinded = settled(page.context.halvora.invoke('authenticate_mega', {}));
  page.reply(page.sent[1].id, false, { kind: 'needs-second-factor', message: 'Enter the code' });
  const answer = await kinded;
  assert.deepEqual(plain(answer.error), { kind: 'needs-second-factor', message: 'Enter the code' });
  assert.equal(`${answer.error}`, 'Enter the code');
});

test('a reply is taken once, and a reply meant for another document is ignored', async () => {
  const first = loadDocument();
  const second = loadDocument();
  first.open();
  second.open();
  const call = settled(first.context.halvora.invoke('check_auth', { provider: 'gdrive-1' }));
  second.context.halvora.invoke('check_auth', { provider: 'gdrive-1' });
  assert.notEqual(first.sent[0].id, second.sent[0].id);
  // The other document's reply, then the right one twice.
  first.reply(second.sent[0].id, false, 'not this one');
  first.reply(first.sent[0].id, true, { nested: ['value'] });
  first.reply(first.sent[0].id, false, 'late duplicate');
  assert.deepEqual(await call, { ok: true, value: { nested: ['value'] } });
});

test('events of the core reach the page as "halvora-event"', () => {
  const page = loadDocument();
  page.open();
  const state = { maximized: true, minimized: false, visible: true, focused: true };
  page.coreEvent('window-state', state);
  page.coreEvent('no-payload', undefined);
  assert.deepEqual(
    plain(page.dispatched.map((e) => [e.type, e.detail])),
    [
      ['halvora-event', { event: 'window-state', payload: state }],
      ['halvora-event', { event: 'no-payload', payload: null }],
    ],
  );
});

test('the call function is fixed: the page cannot replace it', () => {
  const page = loadDocument();
  const original = page.context.halvora;
  assert.throws(() => vm.runInContext('"use strict"; window.halvora = { invoke() {} };', page.context));
  assert.throws(() => vm.runInContext('"use strict"; window.halvora.invoke = () => 1;', page.context));
  assert.equal(page.context.halvora, original);
});

const foreignDocuments = [
  { protocol: 'https:', host: 'example.com' },
  { protocol: 'chrome-error:', host: 'chromewebdata' },
  { protocol: 'halvora:', host: 'other' },
  { protocol: 'file:', host: '' },
];
for (const address of foreignDocuments) {
  test(`a document at ${address.protocol}//${address.host} gets no call function and no channel`, () => {
    const page = loadDocument(address);
    assert.equal(page.context.halvora, undefined);
    assert.equal(page.context.qt.webChannelTransport, undefined);
  });
}

const linkClicks = [
  { href: 'https://example.com/help', button: 0, opened: true },
  { href: 'http://127.0.0.1:9/x', button: 1, opened: true },
  { href: 'halvora://app/other.html', button: 0, opened: false },
  { href: 'mailto:someone@example.com', button: 0, opened: false },
  { href: 'https://example.com/', button: 2, opened: false },
  { href: 'https://example.com/', button: 0, prevented: true, opened: false },
  { href: undefined, button: 0, opened: false },
];
for (const { href, button, prevented = false, opened } of linkClicks) {
  test(`a click (button ${button}${prevented ? ', prevented' : ''}) on ${href ?? 'no link'} ${opened ? 'opens it in the browser' : 'is left to the page'}`, () => {
    const page = loadDocument();
    page.open();
    let defaultPrevented = prevented;
    const event = {
      button,
      target: new Element(href),
      get defaultPrevented() {
        return defaultPrevented;
      },
      preventDefault: () => (defaultPrevented = true),
    };
    for (const listener of page.windowListeners[button === 0 ? 'click' : 'auxclick'] ?? []) listener(event);
    assert.deepEqual(
      plain(page.sent.map(({ name, args }) => [name, args])),
      opened ? [['opener|open_url', { url: href }]] : [],
    );
    assert.equal(defaultPrevented, opened || prevented);
  });
}
