import type { StoreApi } from 'zustand/vanilla';
import { errorText, getPreferences, savePreferences } from './api';
import { isLanguage, type Language, translate } from './i18n';
import { type Contrast, CONTRASTS, type PageState } from './store';

const isContrast = (value: unknown): value is Contrast => CONTRASTS.some((c) => c === value);

/** Takes the stored choice; a failed or unknown answer keeps the default. Never rejects. */
export function loadLanguage(store: StoreApi<PageState>): Promise<void> {
  return getPreferences().then(
    (preferences) => {
      const language: unknown = preferences?.language;
      if (isLanguage(language)) store.getState().setLanguage(language);
      const contrast: unknown = preferences?.contrast;
      if (isContrast(contrast)) store.getState().setContrast(contrast);
    },
    () => {},
  );
}

/**
 * Shows the page in the language at once and has the backend keep the choice; when it
 * refuses, the previous language comes back and the refusal is shown.
 */
export function chooseLanguage(store: StoreApi<PageState>, language: Language): Promise<void> {
  const { language: previous, setLanguage, setError } = store.getState();
  if (language === previous) return Promise.resolve();
  setLanguage(language);
  return savePreferences({ language, contrast: store.getState().contrast }).then(
    () => {},
    (reason: unknown) => {
      if (store.getState().language === language) setLanguage(previous);
      setError(errorText(reason));
    },
  );
}

/** Keeps the document's language and title (the window's, on the desktop) with the choice. */
export function followLanguage(doc: Document, store: StoreApi<PageState>): () => void {
  const apply = (language: Language) => {
    doc.documentElement.lang = language;
    doc.title = translate(language)('app.name');
  };
  apply(store.getState().language);
  return store.subscribe((state, previous) => {
    if (state.language !== previous.language) apply(state.language);
  });
}

/** As chooseLanguage, for the contrast choice. */
export function chooseContrast(store: StoreApi<PageState>, contrast: Contrast): Promise<void> {
  const { contrast: previous, language, setContrast, setError } = store.getState();
  if (contrast === previous) return Promise.resolve();
  setContrast(contrast);
  return savePreferences({ language, contrast }).then(
    () => {},
    (reason: unknown) => {
      if (store.getState().contrast === contrast) setContrast(previous);
      setError(errorText(reason));
    },
  );
}

/** The style sheet reads the choice from the document's data-contrast (none: the system's). */
export function followContrast(doc: Document, store: StoreApi<PageState>): () => void {
  const apply = (contrast: Contrast) => {
    if (contrast === 'system') delete doc.documentElement.dataset.contrast;
    else doc.documentElement.dataset.contrast = contrast;
  };
  apply(store.getState().contrast);
  return store.subscribe((state, previous) => {
    if (state.contrast !== previous.contrast) apply(state.contrast);
  });
}
