// The page's one way to save a file: a link to the bytes, clicked. The desktop shell takes
// such a download into the user's download folder under a name that replaces nothing.

export function downloadBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  URL.revokeObjectURL(url);
}

/** A name of its own for each save: `stem-YYYYMMDD-HHMMSS.ext` in local time. */
export function timestampedName(stem: string, extension: string, at = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0');
  const date = `${at.getFullYear()}${two(at.getMonth() + 1)}${two(at.getDate())}`;
  const time = `${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;
  return `${stem}-${date}-${time}.${extension}`;
}
