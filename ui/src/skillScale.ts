// The scales a skill is measured on and the category colours: written once, read by the
// list, the dialogs, the charts and the map.

export const MIN_LEVEL = 1;
export const MAX_LEVEL = 5;
export const MIN_PROGRESS = 0;
export const MAX_PROGRESS = 100;

/** Every level from the lowest to the top one. */
export const LEVELS: readonly number[] = Array.from(
  { length: MAX_LEVEL - MIN_LEVEL + 1 },
  (_, i) => MIN_LEVEL + i,
);

// Index = level; any other level has no name.
const LEVEL_NAMES: readonly string[] = ['', '入门', '初级', '中级', '高级', '精通'];

export function levelName(level: number): string {
  return LEVEL_NAMES[level] ?? '';
}

/** Category colours, the same in both themes, with what a screen reader calls them. */
export const PALETTE: readonly { color: string; name: string }[] = [
  { color: '#30b0c7', name: '青色' },
  { color: '#ff9500', name: '橙色' },
  { color: '#5856d6', name: '靛蓝色' },
  { color: '#ff2d55', name: '粉红色' },
  { color: '#34c759', name: '绿色' },
  { color: '#007aff', name: '蓝色' },
  { color: '#af52de', name: '紫色' },
  { color: '#ff3b30', name: '红色' },
];

/** The palette entry at `index`, counted around. */
export function paletteColor(index: number): string {
  return PALETTE[((index % PALETTE.length) + PALETTE.length) % PALETTE.length]?.color ?? '#30b0c7';
}
