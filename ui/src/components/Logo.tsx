interface LogoProps {
  /** The picture's SVG markup, one of the bundle's own files (imported with `?raw`). */
  svg: string;
  /** What the picture stands for; announced as an image. */
  label: string;
  size: number;
}

/**
 * A logo drawn into the page itself. An SVG file shown through <img> is decoded by the browser's
 * XML parser, which costs the page's process its own library; markup in the page does not.
 */
export function Logo({ svg, label, size }: LogoProps) {
  return (
    <span
      className="logo"
      role="img"
      aria-label={label}
      style={{ width: size, height: size }}
      // The markup is a file of the bundle, never text from outside.
      dangerouslySetInnerHTML={{ __html: svg }}
    />
  );
}
