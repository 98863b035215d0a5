// What the drive tests of the real application look at outside it: mounts and engine processes.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';

/** The mount points of this process's mount namespace, escapes decoded. */
export function mountPoints() {
  return readFileSync('/proc/self/mountinfo', 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => line.split(' ')[4].replace(/\\([0-7]{3})/g, (_, octal) => String.fromCharCode(parseInt(octal, 8))));
}

/** The processes whose command line names the text. */
export function processesNaming(text) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes(text)) found.push(Number(name));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

/** Nothing of a test may stay: no engine, no mount below its folder. */
export function cleanUp(root) {
  for (const pid of processesNaming(root)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
  }
  for (const mountPoint of mountPoints().reverse()) {
    if (mountPoint.startsWith(root + '/')) execFileSync('fusermount3', ['-u', '-z', mountPoint]);
  }
}
