import { viteSingleFile } from 'vite-plugin-singlefile';
import { defineConfig } from 'vitest/config';
import { contentPolicy } from './contentPolicy';

// The maker's addresses and company name shown in the about dialog are build settings: set
// HALVORA_WEBSITE_URL, HALVORA_CONTACT_URL and HALVORA_COMPANY_NAME when building to change them.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const setting = (name: string, fallback: string) => env[name] || fallback;

function webAddress(name: string, fallback: string): string {
  const value = setting(name, fallback);
  const url = new URL(value);
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    throw new Error(`${name} must be an http or https address; it is ${value}`);
  }
  return url.href;
}

// The page is served from the executable's resources, so every asset path is relative. It runs in
// Qt WebEngine 6.4, whose engine is Chromium 102: nothing newer may reach the built page.
// The page is written against React's API and runs on Preact's compatible layer, which is a tenth of
// React's size: the imports of 'react' and 'react-dom' resolve to it here, in the build and in Vitest.
const preactCompat = [
  { find: /^react-dom\/client$/, replacement: 'preact/compat/client' },
  { find: /^react-dom$/, replacement: 'preact/compat' },
  { find: /^react\/jsx-runtime$/, replacement: 'preact/jsx-runtime' },
  { find: /^react\/jsx-dev-runtime$/, replacement: 'preact/jsx-dev-runtime' },
  { find: /^react$/, replacement: 'preact/compat' },
];

export default defineConfig({
  base: './',
  // The page is one file: its script and styles are written into index.html, so that the window's
  // first load asks the executable's resources for one file instead of three, each a round trip
  // through the web engine's scheme handler before the page can draw. The content policy names the
  // script and the styles by their hashes, so it is written after they are.
  plugins: [viteSingleFile(), contentPolicy()],
  esbuild: { jsx: 'automatic' },
  resolve: { alias: preactCompat },
  define: {
    __HALVORA_WEBSITE_URL__: JSON.stringify(webAddress('HALVORA_WEBSITE_URL', 'https://halvora.app/')),
    __HALVORA_CONTACT_URL__: JSON.stringify(webAddress('HALVORA_CONTACT_URL', 'https://halvora.app/contact')),
    __HALVORA_COMPANY_NAME__: JSON.stringify(setting('HALVORA_COMPANY_NAME', 'Halvora Software')),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'chrome102',
    cssTarget: 'chrome102',
    // The engine preloads modules itself, and the page loads no module of its own after the first.
    modulePreload: { polyfill: false },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
