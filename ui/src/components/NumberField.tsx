import { useState } from 'preact/hooks';
import { readNumberText } from '../format';

interface NumberFieldProps {
  id: string;
  value: number;
  fallback: number;
  min: number;
  max: number;
  onChange(value: number): void;
  /**
   * When given, a typed value outside min to max is refused: the field keeps the text,
   * says this under it, and reports itself invalid until a value in range is typed.
   */
  outOfRange?: string;
  onValidity?(valid: boolean): void;
}

// A whole-number field that shows the stored value. Without `outOfRange`, min and max only
// bound the step arrows: typed values outside them are kept as they are.
export function NumberField({
  id,
  value,
  fallback,
  min,
  max,
  onChange,
  outOfRange,
  onValidity,
}: NumberFieldProps) {
  // The refused text, shown instead of the stored value until the next valid one.
  const [refused, setRefused] = useState<string | null>(null);
  const messageId = `${id}-range`;
  return (
    <>
      <input
        id={id}
        class="field number-field"
        type="number"
        min={min}
        max={max}
        value={refused ?? String(value)}
        aria-invalid={refused !== null}
        aria-describedby={refused !== null ? messageId : undefined}
        onInput={(event) => {
          const input = event.currentTarget;
          const read = readNumberText(input.value, fallback);
          if (outOfRange !== undefined && read.kind === 'number' && (read.value < min || read.value > max)) {
            setRefused(input.value);
            onValidity?.(false);
            return;
          }
          if (refused !== null) {
            setRefused(null);
            onValidity?.(true);
          }
          // A value the backend cannot hold is refused: the field keeps the previous one.
          const next = read.kind === 'out-of-range' ? value : read.value;
          if (next !== value) onChange(next);
          // When the stored value does not change there is no redraw, so put it back by hand.
          if (input.value !== String(next)) input.value = String(next);
          // The fallback shown for an emptied field is selected, so the next digit replaces it.
          if (read.kind === 'fallback') input.select();
        }}
      />
      {refused !== null && (
        <p id={messageId} class="field-error" aria-live="polite">
          {outOfRange}
        </p>
      )}
    </>
  );
}
