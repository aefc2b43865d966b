import { useId, useLayoutEffect, useRef } from 'preact/hooks';
import { useInFlight } from './buttonState';
import { ModalDialog } from './ModalDialog';
import { PasswordField, usePassword } from './PasswordField';

interface ConfirmTexts {
  title: string;
  /** What the dialog asks, read out as its description. */
  text: string;
  cancel: string;
  confirm: string;
  /** The confirm button in red: what it does cannot be undone. */
  danger?: boolean;
}

interface ConfirmDialogProps extends ConfirmTexts {
  busy: boolean;
  onClose(): void;
  onConfirm(): void;
}

// Asks once more before an action, naming it; Escape or the cancel button leaves it undone.
export function ConfirmDialog({
  title,
  text,
  cancel,
  confirm,
  danger,
  busy,
  onClose,
  onConfirm,
}: ConfirmDialogProps) {
  const textId = useId();
  return (
    <ModalDialog title={title} width={420} onClose={onClose} describedBy={textId}>
      <div class="dialog-body">
        <p id={textId}>{text}</p>
      </div>
      <div class="dialog-footer">
        <button type="button" class="secondary-button" onClick={onClose}>
          {cancel}
        </button>
        <button
          type="button"
          class={danger ? 'danger-button dialog-save' : 'primary-button dialog-save'}
          aria-busy={busy}
          onClick={onConfirm}
        >
          {confirm}
        </button>
      </div>
    </ModalDialog>
  );
}

interface PasswordDialogProps extends ConfirmTexts {
  label: string;
  onClose(): void;
  /** Runs with the typed password; the dialog stays until its promise settles. */
  onConfirm(password: string): Promise<unknown>;
}

// The same, with a password asked first (Enter confirms); it takes the focus as it opens.
export function PasswordDialog({
  title,
  text,
  label,
  cancel,
  confirm,
  danger,
  onClose,
  onConfirm,
}: PasswordDialogProps) {
  const [password, setPassword] = usePassword();
  const [busy, run] = useInFlight();
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);
  const textId = useId();
  const fieldId = useId();
  return (
    <ModalDialog title={title} width={420} onClose={onClose} describedBy={textId}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          run(() => (password === '' ? undefined : onConfirm(password)));
        }}
      >
        <div class="dialog-body">
          <p id={textId}>{text}</p>
          <PasswordField
            id={fieldId}
            label={label}
            autocomplete="current-password"
            inputRef={field}
            value={password}
            onInput={setPassword}
          />
        </div>
        <div class="dialog-footer">
          <button type="button" class="secondary-button" onClick={onClose}>
            {cancel}
          </button>
          <button
            type="submit"
            class={danger ? 'danger-button dialog-save' : 'primary-button dialog-save'}
            aria-busy={busy}
          >
            {confirm}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
