// The displays the end-to-end tests start: a test must look at its own X server, whatever other
// servers run on the machine.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { after, test } from 'node:test';
import { hasTray, startDisplay, stopEverything, within } from './harness.mjs';

const timeout = 180_000;
after(stopEverything);

test('a display is seen through its own server while the socket file of its number is another one', { timeout }, async () => {
  const screen = await startDisplay({ tray: true });
  // Every network namespace has abstract X sockets of its own but shares the socket files in
  // /tmp/.X11-unix. Here a socket that drops every connection, as a server of another namespace
  // with the same display number does while it goes away, takes the file of this number.
  const folder = '/tmp/.X11-unix';
  const file = `${folder}/X${screen.display.slice(1)}`;
  const other = createServer((connection) => connection.destroy());
  try {
    if (!existsSync(folder)) {
      mkdirSync(folder);
      chmodSync(folder, 0o1777);
    }
    // A file that is already there is another server's: then the case is given as it is.
    await within(
      `a socket at ${file}`,
      new Promise((resolve, reject) => {
        other.once('error', (error) => (error.code === 'EADDRINUSE' ? resolve() : reject(error)));
        other.listen(file, resolve);
      }),
    );
    assert.ok(statSync(file).isSocket());
    assert.equal(await hasTray(screen.display), true);
  } finally {
    // Closing the socket removes its file.
    other.close();
    await screen.stop();
  }
});
