import type { StoreApi } from 'zustand/vanilla';
import { errorText, getPreferences, savePreferences } from './api';
import { isLanguage, type Language, translate } from './i18n';
import type { PageState } from './store';

/** Takes the stored choice; a failed or unknown answer keeps the default. Never rejects. */
export function loadLanguage(store: StoreApi<PageState>): Promise<void> {
  return getPreferences().then(
    (preferences) => {
      const language: unknown = preferences?.language;
      if (isLanguage(language)) store.getState().setLanguage(language);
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
  return savePreferences({ language }).then(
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
