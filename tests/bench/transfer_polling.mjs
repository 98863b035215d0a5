// What asking the drives' engines what moves costs, and how soon the card shows it: the real
// application with one drive on a WebDAV stand-in cloud (the engine's own "serve webdav" on 127.0.0.1)
// behind a throttling proxy.
//   1. the CPU of the core and of the drive's engine over DURATION seconds, with the window shown
//      (the core asks once a second) and with it hidden (nobody asks);
//   2. the delay from upload bytes passing the proxy to the first transfer figures with bytes in the
//      page, over ROUNDS uploads.
// Not a test: it prints figures and asserts nothing.
//   HOME=$(mktemp -d) HALVORA_APP=build/test/src/main/halvora HALVORA_UI_DIR=ui unshare --net -- bash -c \
//     'ip link set lo up && dbus-run-session -- node --experimental-websocket tests/bench/transfer_polling.mjs'
//   DURATION=60  ROUNDS=5  RATE=2000000 (bytes/s through the proxy)
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import {
  connectPage,
  evaluate,
  invoke,
  makeTempDir,
  showWindow,
  sleep,
  startApp,
  startDisplay,
  waitFor,
  writeSettings,
} from '../app/harness.mjs';
import { cleanUp } from '../app/mounts.mjs';

const duration = Number(process.env.DURATION ?? 60) * 1000;
const rounds = Number(process.env.ROUNDS ?? 5);
const rate = Number(process.env.RATE ?? 2_000_000);
// The kernel's clock ticks of /proc/<pid>/stat: 100 a second on Linux.
const ticks = 100;

/** Processor seconds a process has used so far (user and system). */
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks;
}

/** A proxy on 127.0.0.1 that passes at most rate bytes a second each way, and says when uploads flow. */
function throttlingProxy(target) {
  const proxy = { firstUpload: null, uploaded: 0, port: 0 };
  const slow = (from, to, onBytes) => {
    from.on('data', (chunk) => {
      onBytes?.(chunk.length);
      from.pause();
      to.write(chunk);
      setTimeout(() => from.resume(), (chunk.length / rate) * 1000);
    });
    from.on('end', () => to.end());
    from.on('error', () => to.destroy());
  };
  const server = net.createServer((client) => {
    const upstream = net.connect(target, '127.0.0.1');
    // Requests are small: a file's bytes are what passes in quantity.
    slow(client, upstream, (bytes) => {
      proxy.uploaded += bytes;
      if (proxy.uploaded > 256 * 1024 && proxy.firstUpload === null) proxy.firstUpload = performance.now();
    });
    slow(upstream, client);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      proxy.port = server.address().port;
      proxy.close = () => server.close();
      resolve(proxy);
    }),
  );
}

const temp = makeTempDir('halvora-bench-polling-');
const home = path.join(temp.dir, 'home');
const cloud = path.join(temp.dir, 'cloud');
const drive = path.join(home, 'Halvora/W');
mkdirSync(cloud, { recursive: true });
const screen = await startDisplay();
const webdav = spawn('rclone', ['serve', 'webdav', cloud, '--addr', '127.0.0.1:0', '--config', '/dev/null']);
const davPort = await new Promise((resolve) => {
  let said = '';
  webdav.stderr.on('data', (chunk) => {
    said += chunk;
    const match = /WebDav Server started on http:\/\/127\.0\.0\.1:(\d+)\//.exec(said);
    if (match) resolve(Number(match[1]));
  });
});
const proxy = await throttlingProxy(davPort);
const config = path.join(home, '.config/com.halvora.skyferry/rclone.conf');
mkdirSync(path.dirname(config), { recursive: true });
writeFileSync(config, `[dav-1]\ntype = webdav\nurl = http://127.0.0.1:${proxy.port}/\nvendor = other\n`);
writeSettings(home, {});

const app = await startApp({ display: screen.display, home });
try {
  const page = await connectPage(app);
  const mounted = await invoke(page, 'mount_drive', { provider: 'dav-1', letter: 'W', customName: null });
  if (!mounted.ok) throw new Error(`the drive did not mount: ${mounted.error}`);
  const engine = await waitFor(
    "the drive's engine",
    () => {
      const kept = path.join(home, '.config/com.halvora.skyferry/engines/dav-1.json');
      try {
        return JSON.parse(readFileSync(kept, 'utf8')).pid;
      } catch {
        return undefined;
      }
    },
    app,
  );
  await evaluate(page, () => {
    window.__transfers = [];
    window.addEventListener('halvora-event', (event) => {
      if (event.detail?.event === 'transfer-status')
        window.__transfers.push({ at: performance.timeOrigin + performance.now(), payload: event.detail.payload });
    });
  });
  await invoke(page, 'event|listen', { event: 'transfer-status' });

  const cpuOver = async () => {
    const before = [cpuSeconds(app.pid), cpuSeconds(engine)];
    await sleep(duration);
    return [cpuSeconds(app.pid) - before[0], cpuSeconds(engine) - before[1]];
  };
  await sleep(2000);
  const shown = await cpuOver();
  await invoke(page, 'window|hide', {});
  await sleep(2000);
  const hidden = await cpuOver();
  await showWindow(app);
  await sleep(2000);
  const seconds = duration / 1000;
  const percent = (cpu) => ((cpu / seconds) * 100).toFixed(3);
  console.log(`CPU over ${seconds} s, one drive (core / engine, % of one core):`);
  console.log(`  window shown: ${percent(shown[0])} % / ${percent(shown[1])} %`);
  console.log(`  window hidden: ${percent(hidden[0])} % / ${percent(hidden[1])} %`);

  // The page's clock and this process's are both the wall clock: the delay is the difference.
  const delays = [];
  for (let round = 0; round < rounds; round += 1) {
    proxy.firstUpload = null;
    proxy.uploaded = 0;
    await evaluate(page, () => (window.__transfers = []));
    // Off the event loop: the proxy that the drive's engine goes through runs on it.
    await writeFile(path.join(drive, `round-${round}.bin`), Buffer.alloc(8_000_000, round));
    await waitFor('the upload to flow', () => proxy.firstUpload !== null || undefined, app, 120_000);
    const flowed = performance.timeOrigin + proxy.firstUpload;
    const seen = await waitFor(
      'the card to show the upload',
      () =>
        evaluate(page, () =>
          window.__transfers.find((t) => t.payload.provider === 'dav-1' && t.payload.status.uploads?.bytes > 0),
        ),
      app,
      120_000,
    );
    delays.push(seen.at - flowed);
    await waitFor(
      'the upload to end',
      () =>
        evaluate(page, () => {
          const last = window.__transfers.at(-1);
          return last && last.payload.status.uploads?.files === 0 && last.payload.status.queued === 0;
        }) || undefined,
      app,
      300_000,
    );
  }
  await invoke(page, 'unmount_drive', { provider: 'dav-1' });

  delays.sort((a, b) => a - b);
  console.log(
    `Delay from upload bytes moving to the card's figures, ${rounds} uploads: min ${Math.round(delays[0])} ms, median ${Math.round(delays[Math.floor(delays.length / 2)])} ms, max ${Math.round(delays.at(-1))} ms`,
  );
} finally {
  await app.stop();
  proxy.close();
  webdav.kill();
  cleanUp(temp.dir);
  temp.remove();
  await screen.stop();
}
