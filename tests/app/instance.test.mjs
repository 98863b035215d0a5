// One running instance per configuration folder: later launches hand over to it, two launches at
// once leave one, a crashed instance does not block the next, and one that does not answer is named.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  connectPage,
  invoke,
  makeTempDir,
  startApp,
  startDisplay,
  stopEverything,
  visibleMainWindow,
  waitFor,
  within,
} from './harness.mjs';

const timeout = 180_000;
after(stopEverything);

describe('one instance', () => {
  let screen;
  before(async () => {
    screen = await startDisplay({ tray: true });
  });
  after(() => screen?.stop());

  test('two launches at the same moment leave one instance, and the other ends with 0', { timeout }, async () => {
    const temp = makeTempDir('halvora-home-');
    const apps = [];
    try {
      apps.push(...(await Promise.all([0, 1].map(() => startApp({ display: screen.display, home: temp.dir })))));
      const ended = await within(
        'one of the two launches to end',
        Promise.race(apps.map((app) => app.exited.then((exit) => ({ app, exit })))),
      );
      assert.deepEqual(ended.exit, { code: 0, signal: null }, ended.app.stderr);
      const running = apps.find((app) => app !== ended.app);
      const page = await connectPage(running);
      assert.deepEqual(await invoke(page, 'check_mount', { letter: 'Q' }), { ok: true, value: false });
      assert.ok(await waitFor('the main window', () => visibleMainWindow(running), running));
      assert.equal(running.exit, null);
    } finally {
      for (const app of apps) await app.stop();
      temp.remove();
    }
  });

  test('an instance that was killed does not stop the next start', { timeout }, async () => {
    const temp = makeTempDir('halvora-home-');
    try {
      const first = await startApp({ display: screen.display, home: temp.dir });
      try {
        await connectPage(first);
        process.kill(-first.pid, 'SIGKILL');
        await within('the killed instance to end', first.exited);
      } finally {
        await first.stop();
      }
      const second = await startApp({ display: screen.display, home: temp.dir });
      try {
        const page = await connectPage(second);
        assert.deepEqual(await invoke(page, 'app|name'), { ok: true, value: 'Halvora' });
        assert.ok(await waitFor('the main window', () => visibleMainWindow(second), second));
      } finally {
        await second.stop();
      }
    } finally {
      temp.remove();
    }
  });

  test('an instance that does not answer: the launch ends with 1 and says so', { timeout }, async () => {
    const first = await startApp({ display: screen.display });
    try {
      await connectPage(first);
      process.kill(first.pid, 'SIGSTOP');
      const second = await startApp({ display: screen.display, home: first.home });
      try {
        const exit = await within('the launch beside a stopped instance to end', second.exited);
        assert.deepEqual(exit, { code: 1, signal: null });
        assert.match(second.stderr, /^Halvora is already running but not responding\.$/m);
      } finally {
        await second.stop();
      }
    } finally {
      process.kill(first.pid, 'SIGCONT');
      await first.stop();
    }
  });

  test('instances over different configuration folders run side by side', { timeout }, async () => {
    const apps = await Promise.all([0, 1].map(() => startApp({ display: screen.display })));
    try {
      for (const app of apps) {
        const page = await connectPage(app);
        assert.deepEqual(await invoke(page, 'app|name'), { ok: true, value: 'Halvora' });
      }
      assert.deepEqual(apps.map((app) => app.exit), [null, null]);
    } finally {
      for (const app of apps) await app.stop();
    }
  });
});
