import type { Plugin } from 'vite';

// The page's content security policy, written into the built page as a meta tag: the web engine's
// scheme handler cannot send response headers. The page runs its one inline script and its one
// inline style, named by their hashes, and nothing else: no other script, no connection of any
// kind (it reaches the core through the web channel, which is no connection), no plugin, no base
// address. Its pictures are SVG markup drawn into the page and its fonts are the system's, so
// nothing else is allowed beyond its own origin. A meta tag cannot carry frame-ancestors.
const directives = (scriptHash: string, styleHash: string) =>
  [
    "default-src 'self'",
    `script-src '${scriptHash}'`,
    `style-src '${styleHash}'`,
    "connect-src 'none'",
    "object-src 'none'",
    "base-uri 'none'",
  ].join('; ');

async function sha256(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  return `sha256-${btoa(String.fromCharCode(...digest))}`;
}

function fail(problem: string): never {
  throw new Error(`${problem}; the page's content policy allows only one inline script and one inline style.`);
}

const elements = (html: string, tag: string) => [
  ...html.matchAll(new RegExp(`<${tag}\\b([^>]*)>([\\s\\S]*?)</${tag}>`, 'gi')),
];

/**
 * The built page with its content policy as the first tag after its character set. The page must
 * hold exactly one inline script and one inline style, and no style attribute in its markup (the
 * policy refuses those; styles set by the page's script are not attributes of the markup).
 */
export async function withContentPolicy(html: string): Promise<string> {
  const scripts = elements(html, 'script');
  const styles = elements(html, 'style');
  if (scripts.length !== 1) fail(`the page has ${scripts.length} scripts`);
  if (/\bsrc\s*=/i.test(scripts[0][1])) fail('the page loads its script from a file');
  if (styles.length !== 1) fail(`the page has ${styles.length} style elements`);
  const markup = html.replace(scripts[0][0], '').replace(styles[0][0], '');
  if (/<link\b[^>]*\bstylesheet\b/i.test(markup)) fail('the page links a style sheet');
  if (/<[a-z][^>]*\sstyle\s*=/i.test(markup)) fail('the page has a style attribute in its markup');
  const charset = /<meta\s+charset\s*=[^>]*>/i.exec(html);
  if (!charset) fail('the page names no character set');
  const policy = directives(await sha256(scripts[0][2]), await sha256(styles[0][2]));
  const at = charset.index + charset[0].length;
  return `${html.slice(0, at)}\n    <meta http-equiv="Content-Security-Policy" content="${policy}" />${html.slice(at)}`;
}

/**
 * Writes the content policy into the built page once the single-file plugin has written the script
 * and the styles into it: list it after that plugin, whose step runs last but for later ones.
 */
export function contentPolicy(): Plugin {
  return {
    name: 'halvora:content-policy',
    apply: 'build',
    enforce: 'post',
    generateBundle: {
      order: 'post',
      async handler(_options, bundle) {
        for (const file of Object.values(bundle)) {
          if (file.type === 'asset' && file.fileName.endsWith('.html')) {
            const html = typeof file.source === 'string' ? file.source : new TextDecoder().decode(file.source);
            file.source = await withContentPolicy(html);
          }
        }
      },
    },
  };
}
