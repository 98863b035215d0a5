// Measures the running application; not a test. Run under the test environment's variables
// (HALVORA_APP, HALVORA_UI_DIR), for example:
//   HALVORA_APP=build/src/main/halvora HALVORA_UI_DIR=ui node tests/app/measure.mjs [runs]
// It reports the time from process start to the first command answered (check_mount over the
// page's call function, polled over the DevTools protocol from the moment the process starts) and
// the memory of all the application's processes, idle in the tray with the window hidden.
import { readdirSync, readFileSync } from 'node:fs';
import { connectPage, invoke, sleep, startApp, startDisplay, trayIcon, waitFor } from './harness.mjs';

const runs = Number(process.argv[2] ?? 5);

function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) for (const [child, parent] of parents) if (parent === all[i]) all.push(child);
  return all;
}

function memoryKiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
  return { rss: field('Rss'), pss: field('Pss') };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const screen = await startDisplay({ tray: true });
try {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const app = await startApp({ display: screen.display, args: ['--autostart'] });
    try {
      const page = await connectPage(app);
      await waitFor('an answer', async () => (await invoke(page, 'check_mount', { letter: 'Q' })).ok, app);
      times.push(performance.now() - app.startedAt);
    } finally {
      await app.stop();
    }
  }
  console.log(`start to first command answered, ${runs} runs: median ${median(times).toFixed(0)} ms, ` +
    `min ${Math.min(...times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms`);

  // Memory without the DevTools server, which the application does not run for its users.
  const app = await startApp({ display: screen.display, args: ['--autostart'], env: { QTWEBENGINE_REMOTE_DEBUGGING: undefined } });
  try {
    await waitFor('the tray icon', () => trayIcon(app), app);
    await sleep(15_000); // let the page load and the engine settle
    const processes = descendants(app.pid).map((pid) => ({ pid, ...memoryKiB(pid) }));
    const total = processes.reduce((sum, p) => ({ rss: sum.rss + p.rss, pss: sum.pss + p.pss }), { rss: 0, pss: 0 });
    for (const p of processes) {
      const name = readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').split('\0').slice(0, 2).join(' ').slice(0, 70);
      console.log(`  ${p.pid} rss ${(p.rss / 1024).toFixed(1)} MiB pss ${(p.pss / 1024).toFixed(1)} MiB  ${name}`);
    }
    console.log(`idle in the tray, ${processes.length} processes: RSS ${(total.rss / 1024).toFixed(1)} MiB, ` +
      `PSS ${(total.pss / 1024).toFixed(1)} MiB`);
  } finally {
    await app.stop();
  }
} finally {
  await screen.stop();
}
