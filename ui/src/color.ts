import { paletteColor } from './skillScale';

// A stored category colour reaches inline styles and SVG fills, so only a plain CSS
// colour passes; anything else (url(), image-set(), var(), expressions) draws the default.
export const DEFAULT_COLOR = paletteColor(0);

const HEX = /^#(?:[0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

const NAMED = new Set(
  (
    'aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue ' +
    'blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk ' +
    'crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki ' +
    'darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen ' +
    'darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue ' +
    'dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite ' +
    'gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory khaki ' +
    'lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan ' +
    'lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen ' +
    'lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen ' +
    'magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen ' +
    'mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream ' +
    'mistyrose moccasin navajowhite navy oldlace olive olivedrab orange orangered orchid ' +
    'palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum ' +
    'powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown ' +
    'seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen ' +
    'steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen'
  ).split(' '),
);

export function isPlainColor(text: string): boolean {
  return HEX.test(text) || NAMED.has(text.toLowerCase());
}

/** The colour to draw for a stored text: itself when plain, else the default. */
export function safeColor(text: string | null | undefined): string {
  return typeof text === 'string' && isPlainColor(text) ? text : DEFAULT_COLOR;
}

/** A hex colour's red, green and blue (0–255), or null for any other form. */
function channels(color: string): [number, number, number] | null {
  if (!HEX.test(color)) return null;
  const digits = color.slice(1);
  const full = digits.length <= 4 ? [...digits].map((d) => d + d).join('') : digits;
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as [number, number, number];
}

function luminance([r, g, b]: readonly number[]): number {
  const linear = (c: number) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r ?? 0) + 0.7152 * linear(g ?? 0) + 0.0722 * linear(b ?? 0);
}

function ratioOf(a: readonly number[], b: readonly number[]): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

/** The WCAG contrast ratio of two hex colours, or null if either is in another form. */
export function contrastRatio(a: string, b: string): number | null {
  const [ca, cb] = [channels(a), channels(b)];
  return ca && cb ? ratioOf(ca, cb) : null;
}

const hex = (rgb: readonly number[]) =>
  `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`;

/**
 * `color` as it is where it reaches `ratio` against `background`, else mixed towards white on a
 * dark background or black on a light one just far enough, so its hue stays recognisable.
 * Colours in other forms than hex are answered as they are.
 */
export function legibleOn(color: string, background: string, ratio = 3): string {
  const [c, bg] = [channels(color), channels(background)];
  if (!c || !bg || ratioOf(c, bg) >= ratio) return color;
  const towards = luminance(bg) < 0.18 ? 255 : 0;
  for (let step = 1; step <= 20; step += 1) {
    const mixed = c.map((v) => v + ((towards - v) * step) / 20);
    if (ratioOf(mixed, bg) >= ratio) return hex(mixed);
  }
  return hex(c.map(() => towards));
}
