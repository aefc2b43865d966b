import { X } from 'lucide-preact';
import { type ComponentChildren, createPortal } from 'preact';
import { useId, useRef } from 'preact/hooks';
import { useT } from '../i18n';
import { useModal } from './modal';

interface ModalDialogProps {
  title: string;
  width: number;
  /** Escape, the close button and each dialog's own cancel button close it. */
  onClose(): void;
  /** A close button beside the title. */
  closeButton?: boolean;
  /** The id of the text that says what the dialog asks, when there is one. */
  describedBy?: string;
  /** A question that needs an answer before anything else (role alertdialog). */
  alert?: boolean;
  /** Enter in a one-line field and Ctrl+Enter (⌘Enter) anywhere in the panel call it. */
  onSave?(): void;
  /** The body and the footer, or a form holding both. */
  children: ComponentChildren;
}

// The one shell of every dialog: a layer over the whole window that holds focus (see
// useModal; a click on the layer does nothing), the panel and its title.
// Not while an input method is composing: that Enter commits the composed text.
function savesOnEnter(event: KeyboardEvent): boolean {
  if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return false;
  const target = event.target as Element;
  return event.ctrlKey || event.metaKey || target.matches('input:not([type=radio]):not([type=checkbox])');
}

export function ModalDialog(props: ModalDialogProps) {
  const { title, width, onClose, closeButton, describedBy, alert, onSave, children } = props;
  const layer = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useModal(layer, panel, onClose);
  const t = useT();
  const titleId = useId();
  return createPortal(
    <div class="dialog-layer" ref={layer}>
      <div
        class="dialog"
        ref={panel}
        role={alert ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={describedBy}
        style={{ width: `${width}px` }}
        onKeyDown={(event) => {
          if (!onSave || !savesOnEnter(event)) return;
          event.preventDefault();
          onSave();
        }}
      >
        <div class="dialog-title-row">
          <h2 id={titleId} class="dialog-title">
            {title}
          </h2>
          {closeButton && (
            <button type="button" class="icon-button" aria-label={t('dialog.close')} onClick={onClose}>
              <X size={20} />
            </button>
          )}
        </div>
        {children}
      </div>
    </div>,
    document.body,
  );
}
