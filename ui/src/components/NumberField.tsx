import { readNumberText } from '../format';

interface NumberFieldProps {
  id: string;
  value: number;
  fallback: number;
  min: number;
  max: number;
  onChange(value: number): void;
}

// A whole-number field that always shows the stored value. min and max only bound
// the step arrows: typed values outside them are kept as they are.
export function NumberField({ id, value, fallback, min, max, onChange }: NumberFieldProps) {
  return (
    <input
      id={id}
      class="field number-field"
      type="number"
      min={min}
      max={max}
      value={String(value)}
      onInput={(event) => {
        const input = event.currentTarget;
        const read = readNumberText(input.value, fallback);
        // A value the backend cannot hold is refused: the field keeps the previous one.
        const next = read.kind === 'out-of-range' ? value : read.value;
        if (next !== value) onChange(next);
        // When the stored value does not change there is no redraw, so put it back by hand.
        if (input.value !== String(next)) input.value = String(next);
        // The fallback shown for an emptied field is selected, so the next digit replaces it.
        if (read.kind === 'fallback') input.select();
      }}
    />
  );
}
