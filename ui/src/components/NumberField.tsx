import { readWholeNumber } from '../format';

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
        const next = readWholeNumber(input.value, fallback);
        onChange(next);
        // When the stored value does not change there is no redraw, so put it back by hand.
        if (input.value !== String(next)) input.value = String(next);
      }}
    />
  );
}
