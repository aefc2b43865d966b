import { type RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), ' +
  'a[href], [tabindex]:not([tabindex="-1"])';
const FIRST_FIELD = 'input:not([disabled]), select:not([disabled]), textarea:not([disabled])';

// The layers on screen, in the order they opened.
const layers = new Set<HTMLElement>();

/** The elements Tab can reach inside the panel, in document order. */
export function tabStops(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => {
    // Radio buttons of one group are a single stop: the checked one, else the first.
    if (element instanceof HTMLInputElement && element.type === 'radio' && element.name !== '') {
      const group = [...panel.querySelectorAll<HTMLInputElement>('input[type="radio"]')].filter(
        (radio) => radio.name === element.name,
      );
      const stop = group.find((radio) => radio.checked) ?? group[0];
      return stop === element;
    }
    return true;
  });
}

/**
 * While the panel is shown: everything else on the page is inert (the error toast aside,
 * so that it is still announced), focus starts on its first field, Tab and Shift+Tab stay
 * inside it, Escape cancels it (as every desktop dialog), and focus goes back to whatever had it
 * before.
 */
export function useModal(
  layer: RefObject<HTMLElement | null>,
  panel: RefObject<HTMLElement | null>,
  onEscape?: () => void,
) {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  // At once when the dialog is put in, before any further key press is handled.
  useLayoutEffect(() => {
    const layerElement = layer.current;
    const panelElement = panel.current;
    if (!layerElement || !panelElement) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const openerLayer = [...layers].find((open) => opener && open.contains(opener));
    layers.add(layerElement);

    const silenced = [...document.body.children].filter(
      (element): element is HTMLElement =>
        element instanceof HTMLElement &&
        element !== layerElement &&
        !element.inert &&
        element.getAttribute('role') !== 'alert',
    );
    for (const element of silenced) element.inert = true;

    (panelElement.querySelector<HTMLElement>(FIRST_FIELD) ?? tabStops(panelElement)[0])?.focus();

    const keepFocusInside = (event: KeyboardEvent) => {
      // Under a later modal layer (the unlock form), that layer keeps the focus and the keys.
      if (layerElement.inert) return;
      if (event.key === 'Escape' && escape.current && !event.isComposing) {
        event.preventDefault();
        event.stopPropagation();
        escape.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const stops = tabStops(panelElement);
      const first = stops[0];
      const last = stops[stops.length - 1];
      if (!first || !last) return;
      const active = document.activeElement;
      const inside = active instanceof Node && panelElement.contains(active);
      if (event.shiftKey && (!inside || active === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || active === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', keepFocusInside, true);

    return () => {
      document.removeEventListener('keydown', keepFocusInside, true);
      for (const element of silenced) element.inert = false;
      layers.delete(layerElement);
      // Not into a dialog that is closing too (this one was asked over it).
      if (opener?.isConnected && (!openerLayer || layers.has(openerLayer))) opener.focus();
    };
  }, []);
}
