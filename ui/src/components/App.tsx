import { createPortal } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { checkHasMasterPassword, errorText, restoreDeleted } from '../api';
import { DashboardPage } from '../pages/DashboardPage';
import { SettingsPage } from '../pages/SettingsPage';
import { SkillTreePage } from '../pages/SkillTreePage';
import { useT } from '../i18n';
import { translateError } from '../i18n/errors';
import { watchSession } from '../sessionLock';
import { watchSync } from '../syncWatch';
import { type Page, pageStore, usePageStore } from '../store';
import { useInFlight } from './buttonState';
import { LockScreen } from './LockScreen';
import { useModal } from './modal';
import { Sidebar } from './Sidebar';
import { SyncNotices } from './SyncNotices';

function CurrentPage({ page }: { page: Page }) {
  switch (page) {
    case 'dashboard':
      return <DashboardPage />;
    case 'skills':
      return <SkillTreePage />;
    case 'settings':
      return <SettingsPage />;
  }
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

// The last delete with its undo button, for 8 seconds; pressing it puts everything back.
function UndoToast() {
  const undo = usePageStore((s) => s.undo);
  const t = useT();
  const [busy, run] = useInFlight();
  if (undo === null) return null;
  const takeBack = () =>
    run(() =>
      restoreDeleted(undo.id).then(
        () => {
          pageStore.getState().offerUndo(null);
          pageStore.getState().dataChanged();
        },
        (reason: unknown) => pageStore.getState().setError(errorText(reason)),
      ),
    );
  return createPortal(
    <div class="toast undo-toast" role="status">
      <span>{t('deleted.toast', { name: undo.name })}</span>
      <button type="button" class="undo-button" aria-busy={busy} onClick={takeBack}>
        {t('deleted.undo')}
      </button>
    </div>,
    document.body,
  );
}

export function App() {
  const view = usePageStore((s) => s.view);
  const page = usePageStore((s) => s.page);

  useEffect(() => {
    // Until the answer arrives the unlock form shows; a failed check leaves it there.
    checkHasMasterPassword().then(
      (exists) => pageStore.getState().setView(exists ? 'unlock' : 'setup'),
      () => {},
    );
  }, []);

  useEffect(() => watchSession(window, pageStore), []);
  useEffect(() => watchSync(window, pageStore), []);

  return (
    <>
      {view === 'main' || view === 'relock' ? (
        <div class="main-layout">
          <Sidebar />
          <main class="page-area">
            <CurrentPage page={page} />
          </main>
        </div>
      ) : (
        <LockScreen />
      )}
      {view === 'relock' && <RelockLayer />}
      {view === 'main' && <UndoToast />}
      {view === 'main' && <SyncNotices />}
      <ErrorToast />
      <DownloadToast />
    </>
  );
}
