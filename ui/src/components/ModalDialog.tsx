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
  /** The body and the footer, or a form holding both. */
  children: ComponentChildren;
}

// The one shell of every dialog: a layer over the whole window that holds focus (see
// useModal; a click on the layer does nothing), the panel and its title.
export function ModalDialog({ title, width, onClose, closeButton, describedBy, children }: ModalDialogProps) {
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
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={describedBy}
        style={{ width: `${width}px` }}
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
