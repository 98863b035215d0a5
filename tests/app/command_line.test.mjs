// The command line works the running Halvora's drives without a display: it lists the accounts of the
// records with their drives' states, mounts and unmounts them as their cards do, refuses to unmount a
// drive whose files still wait to be uploaded unless forced, and --quit unmounts every drive and ends
// Halvora. Every command runs with DISPLAY unset.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  appPath,
  dashboardPids,
  makeTempDir,
  secretTool,
  startApp,
  startDisplay,
  stopEverything,
  waitFor,
  within,
} from './harness.mjs';
import { cleanUp, mountPoints, processesNaming } from './mounts.mjs';

const timeout = 240_000;
after(stopEverything);

// Ids unique to the run: the Secret Service is shared with the other tests.
const stamp = Date.now();
const work = `gdrive-${stamp}`;
const spare = `dropbox-${stamp}`;

describe('the command line', () => {
  let temp;
  let home;
  let config;
  let bin;
  let screen;
  let app;
  before(async () => {
    temp = makeTempDir('halvora-cli-');
    home = path.join(temp.dir, 'home');
    bin = path.join(temp.dir, 'bin');
    const configDir = path.join(home, '.config/com.halvora.skyferry');
    config = path.join(configDir, 'rclone.conf');
    mkdirSync(path.join(configDir, 'accounts'), {
      recursive: true,
      mode: 0o700,
    });
    const remotes = [];
    for (const id of [work, spare]) {
      const back = path.join(temp.dir, 'back', id);
      mkdirSync(back, { recursive: true });
      remotes.push(`[${id}]\ntype = alias\nremote = ${back}\n`);
    }
    writeFileSync(config, remotes.join('\n'), { mode: 0o600 });
    // The records of two accounts; only the first is signed in.
    const records = {
      gdrive: [{ id: work, letter: 'G', customName: 'Work' }],
      dropbox: [{ id: spare, letter: 'D' }],
    };
    for (const [provider, list] of Object.entries(records))
      writeFileSync(path.join(configDir, 'accounts', `${provider}.json`), JSON.stringify(list), { mode: 0o600 });
    writeFileSync(path.join(configDir, 'accounts/.handed-over'), '', {
      mode: 0o600,
    });
    await new Promise((resolve, reject) => {
      const child = execFile(
        'secret-tool',
        ['store', '--label', `Halvora ${work}`, 'server', 'driftmount', 'user', work, 'type', 'plaintext'],
        { timeout: 20_000 },
        (error, stdout, stderr) => (error ? reject(new Error(`secret-tool: ${stderr || error.message}`)) : resolve()),
      );
      child.stdin.end('connected');
    });
    // The real engine, told to upload a closed file only after 10 s (its own default is 5 s), so that a
    // file just written is still waiting when the command line looks.
    mkdirSync(bin);
    writeFileSync(
      path.join(bin, 'rclone'),
      '#!/bin/sh\nif [ "$1" = mount ]; then exec /usr/bin/rclone "$@" --vfs-write-back 10s; fi\nexec /usr/bin/rclone "$@"\n',
    );
    chmodSync(path.join(bin, 'rclone'), 0o755);
    screen = await startDisplay({ tray: true });
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
    await secretTool('clear the marker', ['clear', 'server', 'driftmount', 'user', work]).catch(() => {});
    if (temp) {
      cleanUp(temp.dir);
      temp.remove();
    }
  });

  const drive = () => path.join(home, 'Halvora/G');
  const isMounted = () => mountPoints().includes(drive());

  /** Runs the command line over the test's home, without a display; gives { code, stdout, stderr }. */
  function cli(args) {
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
    };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    return within(
      `halvora ${args.join(' ')}`,
      new Promise((resolve) => {
        execFile(appPath, args, { env, timeout: 120_000 }, (error, stdout, stderr) =>
          resolve({ code: error ? error.code : 0, stdout, stderr }),
        );
      }),
      130_000,
    );
  }

  const status = async () => {
    const run = await cli(['status', '--json']);
    assert.equal(run.code, 0, run.stderr);
    return JSON.parse(run.stdout);
  };

  test(
    'status, mount and unmount work the drives, and --quit unmounts them and ends Halvora',
    { timeout },
    async () => {
      assert.deepEqual(await cli(['status']), {
        code: 3,
        stdout: '',
        stderr: 'Halvora is not running. Start it from the applications menu.\n',
      });

      app = await startApp({
        display: screen.display,
        home,
        args: ['--autostart'],
        env: { PATH: `${bin}:${process.env.PATH}` },
      });
      await waitFor('Halvora to answer the command line', async () => (await cli(['status'])).code === 0, app);

      // By its name; a drive that is there already (mounted at start) is mounted all the same.
      assert.deepEqual(await cli(['mount', 'Work']), {
        code: 0,
        stdout: `${work} mounted successfully on G:\n`,
        stderr: '',
      });
      assert.ok(isMounted());
      const account = (state, pendingUploads = 0) => ({
        id: work,
        provider: 'gdrive',
        letter: 'G',
        customName: 'Work',
        state,
        pendingUploads,
      });
      const spareAccount = {
        id: spare,
        provider: 'dropbox',
        letter: 'D',
        customName: null,
        state: 'not-mounted',
        pendingUploads: 0,
      };
      assert.deepEqual(await status(), {
        accounts: [account('live'), spareAccount],
        unreadable: [],
      });

      const table = await cli(['status']);
      const idWidth = spare.length + 2;
      assert.deepEqual(table, {
        code: 0,
        stdout:
          `${'ACCOUNT'.padEnd(idWidth)}PROVIDER      DRIVE  NAME  STATE        WAITING\n` +
          `${work.padEnd(idWidth)}Google Drive  G:     Work  live         0\n` +
          `${spare.padEnd(idWidth)}Dropbox       D:     -     not mounted  0\n`,
        stderr: '',
      });

      assert.deepEqual(await cli(['mount', spare]), {
        code: 1,
        stdout: '',
        stderr: `${spare} (D:) is not signed in. Open Halvora and connect it there, then mount it again.\n`,
      });
      assert.deepEqual(await cli(['unmount', 'Nobody']), {
        code: 1,
        stdout: '',
        stderr: 'No account has the id or the name "Nobody". Run "halvora status" to see the accounts.\n',
      });

      // A file just written waits to be uploaded: unmount refuses and says so, and the drive stays.
      writeFileSync(path.join(drive(), 'late.txt'), 'written last');
      await waitFor(
        'the file to wait for its upload',
        async () => (await status()).accounts[0].pendingUploads === 1,
        app,
      );
      assert.deepEqual(await cli(['unmount', 'Work']), {
        code: 1,
        stdout: '',
        stderr:
          `"Work" (${work}, G:) still has 1 file waiting to be uploaded, so it stays mounted. Try again once they ` +
          `are uploaded, or run "halvora unmount --force ${work}": what is not uploaded then waits in the cache until ` +
          'the drive is mounted again.\n',
      });
      assert.ok(isMounted());

      // Forced, it goes as the card's Unmount does: once the upload is done.
      assert.deepEqual(await cli(['unmount', '--force', 'Work']), {
        code: 0,
        stdout: `${work} unmounted successfully\n`,
        stderr: '',
      });
      assert.ok(!isMounted());
      assert.equal(readFileSync(path.join(temp.dir, 'back', work, 'late.txt'), 'utf8'), 'written last');
      assert.deepEqual(await status(), {
        accounts: [account('not-mounted'), spareAccount],
        unreadable: [],
      });

      // None of it needed the window.
      assert.deepEqual(dashboardPids(app), []);

      // By its id; then --quit takes it down and ends Halvora.
      assert.equal((await cli(['mount', work])).code, 0);
      assert.ok(isMounted());
      assert.deepEqual(await cli(['--quit']), {
        code: 0,
        stdout: '',
        stderr: '',
      });
      assert.deepEqual(await within('Halvora to end after --quit', app.exited), { code: 0, signal: null });
      assert.ok(!isMounted());
      assert.deepEqual(processesNaming(config), []);
      assert.equal((await cli(['--quit'])).stdout, 'Halvora is not running.\n');
    },
  );
});
