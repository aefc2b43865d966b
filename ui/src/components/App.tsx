import { createPortal } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { checkHasMasterPassword, errorText } from '../api';
import { useT } from '../i18n';
import { translateError } from '../i18n/errors';
import { watchSession } from '../sessionLock';
import { watchSync } from '../syncWatch';
import { pageStore, type Undoable, usePageStore } from '../store';
import { takeBackStep } from '../undoStep';
import { useInFlight } from './buttonState';
import { WindowCloseQuestion } from './DiscardQuestion';
import { LockScreen } from './LockScreen';
import type { MainLayout as Layout } from './MainLayout';
import { useModal } from './modal';

// The unlocked layout's part, asked for once the lock screen is up: by the time a password is
// typed it is there. Null until then.
let layoutLoad: Promise<typeof Layout> | null = null;
function loadLayout(): Promise<typeof Layout> {
  layoutLoad ??= import('./MainLayout').then((module) => module.MainLayout);
  return layoutLoad;
}

function useLayout(): typeof Layout | null {
  const [layout, setLayout] = useState<{ part: typeof Layout } | null>(null);
  useEffect(() => {
    let shown = true;
    loadLayout().then(
      (part) => shown && setLayout({ part }),
      // A part that failed to load is asked for again at the next start of the page.
      () => {
        layoutLoad = null;
      },
    );
    return () => {
      shown = false;
    };
  }, []);
  return layout?.part ?? null;
}

// Kept outside the page's tree, so that an open dialog, which makes the rest of the
// page inert, does not silence it.
function ErrorToast() {
  const error = usePageStore((s) => s.error);
  // Read so that a change of language shows the message in the new one.
  const language = usePageStore((s) => s.language);
  if (error === '') return null;
  return createPortal(
    <div class="toast" role="alert">
      {translateError(error, language)}
    </div>,
    document.body,
  );
}

// The desktop shell dispatches this once a download is complete, naming the file it wrote.
export const DOWNLOADED_EVENT = 'lumenvine:downloaded';
const DOWNLOADED_MS = 4000;

function DownloadToast() {
  const t = useT();
  const [file, setFile] = useState<string | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onDownloaded = (event: Event) => {
      const detail = (event as CustomEvent<{ file?: unknown }>).detail;
      if (typeof detail?.file !== 'string') return;
      clearTimeout(timer);
      setFile(detail.file);
      timer = setTimeout(() => setFile(null), DOWNLOADED_MS);
    };
    window.addEventListener(DOWNLOADED_EVENT, onDownloaded);
    return () => {
      clearTimeout(timer);
      window.removeEventListener(DOWNLOADED_EVENT, onDownloaded);
    };
  }, []);
  if (file === null) return null;
  return createPortal(
    <div class="toast download-toast" role="status">
      {t('download.written', { file })}
    </div>,
    document.body,
  );
}

// The unlock form over the layout, modal above any open dialog, which stays as it was.
function RelockLayer() {
  const layer = useRef<HTMLDivElement>(null);
  const t = useT();
  useModal(layer, layer);
  return createPortal(
    <div ref={layer} class="relock-layer" role="dialog" aria-modal="true" aria-label={t('lock.unlockHint')}>
      <LockScreen />
    </div>,
    document.body,
  );
}

// Puts a delete of this session back; the lists reload.
function takeBack(entry: Undoable): Promise<void> {
  return takeBackStep(entry).then(
    () => {
      pageStore.getState().tookBack(entry.id);
      pageStore.getState().dataChanged();
    },
    (reason: unknown) => pageStore.getState().setError(errorText(reason)),
  );
}

/** Ctrl+Z (⌘Z) outside a text field, whose own undo it is, with no dialog open. */
function asksForUndo(e: KeyboardEvent): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey || e.key.toLowerCase() !== 'z') return false;
  const target = e.target as Element | null;
  if (target?.closest?.('input, textarea, select, [contenteditable="true"]')) return false;
  return document.querySelector('[aria-modal="true"]') === null;
}

function watchUndoKey(): () => void {
  const onKey = (e: KeyboardEvent) => {
    const state = pageStore.getState();
    const last = state.sessionDeletes.at(-1);
    if (state.view !== 'main' || !last || !asksForUndo(e)) return;
    e.preventDefault();
    void takeBack(last);
  };
  document.addEventListener('keydown', onKey);
  return () => document.removeEventListener('keydown', onKey);
}

// Where the focus goes back to from the toast: where it was, or the page when that is gone
// (the deleted row's own button usually is).
function giveFocusBack(to: Element | null) {
  const target = to instanceof HTMLElement && to.isConnected && to !== document.body ? to : null;
  (target ?? document.querySelector<HTMLElement>('main'))?.focus();
}

function deletedText(t: ReturnType<typeof useT>, undo: Undoable): string {
  const { step } = undo;
  if (step?.kind === 'merged') return t('undo.merged', { name: undo.name, target: step.target });
  if (step?.kind === 'deletedSkills') return t('undo.deletedSkills', { count: step.count });
  if (step?.kind === 'movedSkills') return t('undo.movedSkills', { count: step.count, target: step.target });
  return undo.skills
    ? t('deleted.toastCategory', { name: undo.name, count: undo.skills })
    : t('deleted.toast', { name: undo.name });
}

// The last delete with its undo button, for 8 seconds; pressing it puts everything back. The
// button takes the focus meanwhile, so the keyboard reaches it; Escape hands the focus back.
function UndoToast() {
  const undo = usePageStore((s) => s.undo);
  const t = useT();
  const [busy, run] = useInFlight();
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (undo === null) return;
    const before = document.activeElement;
    button.current?.focus();
    return () => {
      if (document.activeElement === button.current || document.activeElement === document.body) {
        giveFocusBack(before);
      }
    };
  }, [undo]);
  if (undo === null) return null;
  return createPortal(
    <div
      class="toast undo-toast"
      role="status"
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        pageStore.getState().offerUndo(null);
      }}
    >
      <span>{deletedText(t, undo)}</span>
      <button
        type="button"
        ref={button}
        class="undo-button"
        aria-busy={busy}
        onClick={() => run(() => takeBack(undo))}
      >
        {t('deleted.undo')}
      </button>
    </div>,
    document.body,
  );
}

export function App() {
  const view = usePageStore((s) => s.view);
  const page = usePageStore((s) => s.page);
  const Layout = useLayout();
  const t = useT();

  useEffect(() => {
    // Until the answer arrives the unlock form shows; a failed check leaves it there.
    checkHasMasterPassword().then(
      (exists) => pageStore.getState().setView(exists ? 'unlock' : 'setup'),
      () => {},
    );
  }, []);

  useEffect(() => watchSession(window, pageStore), []);
  useEffect(() => watchSync(window, pageStore), []);
  useEffect(watchUndoKey, []);

  return (
    <>
      {view === 'main' || view === 'relock' ? (
        Layout ? (
          <Layout page={page} />
        ) : (
          <div class="page-loading">{t('app.loading')}</div>
        )
      ) : (
        <LockScreen />
      )}
      {view === 'relock' && <RelockLayer />}
      {view === 'main' && <UndoToast />}
      <ErrorToast />
      <DownloadToast />
      <WindowCloseQuestion />
    </>
  );
}
