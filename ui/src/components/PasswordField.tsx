import type { Ref } from 'preact';
import { useState } from 'preact/hooks';
import { useUnsaved } from '../drafts';

/**
 * A password typed on screen: closing the window asks while one is there, and the backend's
 * own lock, which leaves the layout standing, clears it (no password outlives a lock).
 */
export function usePassword(): [string, (value: string) => void] {
  const [value, setValue] = useState('');
  useUnsaved(value !== '', () => setValue(''));
  return [value, setValue];
}

interface PasswordFieldProps {
  id: string;
  label: string;
  value: string;
  autocomplete?: string;
  required?: boolean;
  describedBy?: string;
  inputRef?: Ref<HTMLInputElement>;
  onInput(value: string): void;
}

// A labelled password field as the settings and dialogs show it.
export function PasswordField({
  id,
  label,
  value,
  autocomplete = 'off',
  required,
  describedBy,
  inputRef,
  onInput,
}: PasswordFieldProps) {
  return (
    <div>
      <label class="settings-label" for={id}>
        {label}
      </label>
      <input
        id={id}
        ref={inputRef}
        class="field settings-field"
        type="password"
        autocomplete={autocomplete}
        required={required}
        aria-describedby={describedBy}
        value={value}
        onInput={(e) => onInput(e.currentTarget.value)}
      />
    </div>
  );
}
