// Looks at the drawn page as a user with weak eyes, a screen reader or a pointer at the window's
// edge meets it: text contrast, the accessibility tree, and what lies in the window's resize zone.

/** The width of the zone along each window edge where the window, not the page, takes a press. */
export const RESIZE_MARGIN = 6;

/**
 * Every text drawn now (of the open dialog only, when one is open) whose contrast with what is
 * behind it is below 4.5:1, as { text, ratio }. Controls that are disabled and not busy are left
 * out, as the contrast rule leaves them out; a busy button is not.
 */
export function contrastProblems(page) {
  return page.evaluate(() => {
    const parse = (css) => {
      const parts = css.match(/[\d.]+/g).map(Number);
      return [parts[0], parts[1], parts[2], parts[3] ?? 1];
    };
    const channel = (v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    const over = (top, bottom, alpha = top[3]) => [0, 1, 2].map((i) => top[i] * alpha + bottom[i] * (1 - alpha));
    const ratio = (a, b) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const behind = (element) => {
      const layers = [];
      for (let e = element; e; e = e.parentElement) {
        const colour = parse(getComputedStyle(e).backgroundColor);
        if (colour[3] > 0) layers.push(colour);
        if (colour[3] === 1) break;
      }
      return layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255]);
    };
    const opacity = (element) => {
      let value = 1;
      for (let e = element; e; e = e.parentElement) value *= Number(getComputedStyle(e).opacity);
      return value;
    };
    const shown = (element) => {
      const box = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      return (
        box.width > 1 && box.height > 1 && style.visibility === 'visible' && !element.closest('[aria-hidden="true"]')
      );
    };
    const inactive = (element) => {
      const control = element.closest('button, input, select, textarea');
      return control?.disabled && control.getAttribute('aria-busy') !== 'true';
    };
    const root = document.querySelector('[role="dialog"]') ?? document.body;
    const problems = [];
    const check = (element, text, colour) => {
      const background = behind(element);
      const fg = over(colour, background, colour[3] * opacity(element));
      const value = ratio(fg, background);
      if (value < 4.5) problems.push({ text: text.slice(0, 40), ratio: Math.round(value * 100) / 100 });
    };
    for (const element of root.querySelectorAll('*')) {
      if (!shown(element) || inactive(element)) continue;
      const own = Array.from(element.childNodes)
        .filter((n) => n.nodeType === Node.TEXT_NODE)
        .map((n) => n.textContent.trim())
        .join('');
      if (own) check(element, own, parse(getComputedStyle(element).color));
      if (element.placeholder && !element.value)
        check(element, element.placeholder, parse(getComputedStyle(element, '::placeholder').color));
    }
    return problems;
  });
}

const NAMED_ROLES = new Set(['button', 'textbox', 'combobox', 'link', 'menuitem', 'checkbox', 'dialog', 'menu']);

/**
 * The page's accessibility tree as Chromium gives it to a screen reader: the controls without a
 * name ({ role }), and the names of every control that can be reached.
 */
export async function accessibilityTree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const unnamed = [];
    const named = [];
    for (const node of nodes) {
      const role = node.role?.value;
      if (node.ignored || !NAMED_ROLES.has(role)) continue;
      const name = String(node.name?.value ?? '').trim();
      if (name) named.push(`${role}: ${name}`);
      else unnamed.push({ role });
    }
    return { unnamed, named };
  } finally {
    await cdp.detach();
  }
}

/**
 * What of the page's controls lies in the window's resize zone: controls that a point of the zone
 * hits, and scrolling areas whose scrollbar side reaches into it.
 */
export function controlsInResizeZone(page, margin = RESIZE_MARGIN) {
  return page.evaluate((m) => {
    const width = window.innerWidth;
    const height = window.innerHeight;
    const found = new Set();
    const look = (x, y) => {
      const control = document
        .elementFromPoint(x, y)
        ?.closest('button, a[href], input, select, textarea, [role="menuitem"], [role="button"]');
      if (control)
        found.add(
          `${control.tagName.toLowerCase()} "${control.getAttribute('aria-label') ?? control.innerText.trim()}"`,
        );
    };
    for (let x = 0; x < width; x += 2)
      for (let d = 0; d < m; d += 1) {
        look(x, d);
        look(x, height - 1 - d);
      }
    for (let y = 0; y < height; y += 2)
      for (let d = 0; d < m; d += 1) {
        look(d, y);
        look(width - 1 - d, y);
      }
    for (const element of document.querySelectorAll('*')) {
      const style = getComputedStyle(element);
      if (!/(auto|scroll)/.test(style.overflowY) || element.scrollHeight <= element.clientHeight) continue;
      const box = element.getBoundingClientRect();
      const right = box.right - parseFloat(style.borderRightWidth);
      const bottom = box.bottom - parseFloat(style.borderBottomWidth);
      if (right > width - m || bottom > height - m) found.add(`the scrollbar of .${element.className}`);
    }
    return [...found];
  }, margin);
}
