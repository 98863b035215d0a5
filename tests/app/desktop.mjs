// What the tests look at besides the application itself: the notifications it sends over the
// session bus, and the start-at-login entry it writes, launched the way a desktop launches it.
import { execFile, spawn } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { promisify } from 'node:util';
import { waitFor, within } from './harness.mjs';

const run = promisify(execFile);

/**
 * Watches the Notify calls on the session bus (no notification service needs to run: the bus shows
 * a monitor each call it is given). pictures() gives the image-path hint of each call so far;
 * stop() ends the monitor.
 */
export async function watchNotifications() {
  const monitor = spawn('dbus-monitor', ['--session', 'type=method_call,interface=org.freedesktop.Notifications'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  let errors = '';
  monitor.stdout.setEncoding('utf8');
  monitor.stdout.on('data', (text) => (output += text));
  monitor.stderr.setEncoding('utf8');
  monitor.stderr.on('data', (text) => (errors += text));
  const exited = new Promise((resolve) => monitor.on('exit', resolve));
  const stop = async () => {
    monitor.kill('SIGKILL');
    await within('dbus-monitor to end', exited, 10_000);
  };
  try {
    // The monitor says that it has become one on its own stream before it reports any call.
    await waitFor('dbus-monitor to start watching the session bus', async () => {
      if (monitor.exitCode !== null) throw new Error(`dbus-monitor ended: ${errors}`);
      return output.includes('NameAcquired') || output.includes('NameLost');
    });
  } catch (error) {
    await stop();
    throw error;
  }
  const pictures = () => [...output.matchAll(/"image-path"\s+variant\s+string "([^"]*)"/g)].map((m) => m[1]);
  return { pictures, stop };
}

/** The processes of a process group whose program is the given file, with their arguments. */
export function processesOf(group, program) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]) !== group) continue;
      if (readlinkSync(`/proc/${pid}/exe`) !== program) continue;
      found.push({ pid: Number(pid), args: readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(0, -1) });
    } catch {
      // The process has ended meanwhile.
    }
  }
  return found;
}

/**
 * Launches a desktop entry with the desktop's own launcher (gio) in a process group of its own and
 * gives that group's id; the caller ends the group.
 */
export async function launchEntry(entry, env, errorsFile) {
  const launcher = await within(
    'gio launch',
    run('setsid', ['sh', '-c', 'echo $$; exec gio launch "$1" </dev/null >/dev/null 2>"$2"', 'sh', entry, errorsFile], {
      env,
      timeout: 30_000,
    }).catch((error) => {
      throw new Error(`gio launch failed: ${error.message}\n${readFileSync(errorsFile, 'utf8')}`);
    }),
  );
  return Number(launcher.stdout.trim());
}

/** Kills a process group and waits until no process of the program is left in it. */
export async function endGroup(group, program) {
  try {
    process.kill(-group, 'SIGKILL');
  } catch {
    // Already ended.
  }
  await waitFor('the launched copy to end', async () => processesOf(group, program).length === 0);
}
