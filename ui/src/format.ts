// One digit after the point; an exact half goes to the larger neighbour (2.25 -> "2.3").
export function oneDecimal(value: number): string {
  return value.toFixed(1);
}

// A number field's text read as a whole number: its leading integer part ("3.7" -> 3).
// No number at all, or 0, gives the field's fallback instead. Nothing is clamped.
export function readWholeNumber(text: string, fallback: number): number {
  return Number.parseInt(text, 10) || fallback;
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

// A backend timestamp as local date and time, "2024-03-02 04:30"; a text that is not a
// timestamp is shown as it is.
export function localDateTime(timestamp: string): string {
  const at = new Date(timestamp);
  if (Number.isNaN(at.getTime())) return timestamp;
  const date = `${at.getFullYear()}-${twoDigits(at.getMonth() + 1)}-${twoDigits(at.getDate())}`;
  return `${date} ${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`;
}
