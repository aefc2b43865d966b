import { Upload } from 'lucide-preact';
import { useRef, useState } from 'preact/hooks';
import { errorText, getCategories, importData, mergeCategories } from '../api';
import { useConfirmation, useInFlight } from '../components/buttonState';
import { useT } from '../i18n';
import { pageStore } from '../store';
import { sameNamePairs } from './MergeAndMove';

const DONE_MS = 2000;

// Reads an export document chosen by the user and merges it into the stored data.
export function ImportButton() {
  const chooser = useRef<HTMLInputElement>(null);
  const [done, showDone] = useConfirmation(DONE_MS);
  const [busy, run] = useInFlight();
  const t = useT();
  // Imported categories named like stored ones, while their merge is offered.
  const [offer, setOffer] = useState<ReturnType<typeof sameNamePairs>>([]);

  const mergeSameNames = () =>
    run(async () => {
      const pairs = offer;
      setOffer([]);
      try {
        for (const { from, into } of pairs) await mergeCategories(from, into.id);
        showDone(t('import.mergedSameNames', { count: pairs.length }));
      } catch (reason) {
        pageStore.getState().setError(errorText(reason));
      }
      pageStore.getState().dataChanged();
    });

  const importFile = (file: File) =>
    run(async () => {
      const { setError } = pageStore.getState();
      let text: string;
      try {
        text = await file.text();
      } catch {
        setError(t('settings.unreadable'));
        return;
      }
      try {
        setOffer([]);
        const stored = (await getCategories()) ?? [];
        const written = await importData(text);
        setOffer(sameNamePairs(text, stored));
        showDone(t('settings.imported', written));
        // The held lists follow the imported records.
        pageStore.getState().dataChanged();
      } catch (reason) {
        setError(errorText(reason));
      }
    });

  return (
    <>
      <button
        type="button"
        class="export-button"
        aria-busy={busy}
        onClick={() => {
          if (!busy) chooser.current?.click();
        }}
      >
        <Upload size={16} />
        {done ?? t('settings.import')}
      </button>
      <input
        ref={chooser}
        type="file"
        accept=".json,application/json"
        hidden
        tabIndex={-1}
        aria-label={t('settings.importFile')}
        onChange={(event) => {
          const input = event.currentTarget;
          const file = input.files?.[0];
          // Cleared, so that choosing the same file again is a change too.
          input.value = '';
          if (file) importFile(file);
        }}
      />
      {offer.length > 0 && (
        <div class="import-offer" role="group" aria-label={t('import.sameNames', { count: offer.length })}>
          <span>{t('import.sameNames', { count: offer.length })}</span>
          <button type="button" class="primary-button" aria-busy={busy} onClick={mergeSameNames}>
            {t('import.mergeSameNames')}
          </button>
          <button type="button" class="secondary-button" onClick={() => setOffer([])}>
            {t('import.keepSameNames')}
          </button>
        </div>
      )}
    </>
  );
}
