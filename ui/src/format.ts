// One digit after the point; an exact half goes to the larger neighbour (2.25 -> "2.3").
export function oneDecimal(value: number): string {
  return value.toFixed(1);
}

// A number field's text read as a whole number: its leading integer part ("3.7" -> 3).
// No number at all, or 0, gives the field's fallback instead. Nothing is clamped.
export function readWholeNumber(text: string, fallback: number): number {
  return Number.parseInt(text, 10) || fallback;
}
