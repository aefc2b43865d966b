import { Fragment } from 'preact';
import { LANGUAGE_CODES, LANGUAGES, useT } from '../i18n';
import { chooseContrast, chooseLanguage } from '../language';
import { CONTRASTS, pageStore, usePageStore } from '../store';

// Each language named in itself, so a reader of either finds theirs.
export function LanguageSwitch() {
  const t = useT();
  const chosen = usePageStore((s) => s.language);
  return (
    <div class="language-switch" role="group" aria-label={t('language.label')}>
      {LANGUAGE_CODES.map((code, index) => (
        <Fragment key={code}>
          {index > 0 && (
            <span class="language-separator" aria-hidden="true">
              |
            </span>
          )}
          <button
            type="button"
            lang={code}
            class={code === chosen ? 'language-option active' : 'language-option'}
            aria-pressed={code === chosen}
            onClick={() => void chooseLanguage(pageStore, code)}
          >
            {LANGUAGES[code].name}
          </button>
        </Fragment>
      ))}
    </div>
  );
}

// The settings page's choice: a labelled list of the same languages.
export function LanguageSelect({ id }: { id: string }) {
  const t = useT();
  const chosen = usePageStore((s) => s.language);
  return (
    <div>
      <label class="settings-label" for={id}>
        {t('language.label')}
      </label>
      <select
        id={id}
        class="field settings-field"
        value={chosen}
        onChange={(event) => {
          const code = event.currentTarget.value;
          const language = LANGUAGE_CODES.find((known) => known === code);
          if (language) void chooseLanguage(pageStore, language);
        }}
      >
        {LANGUAGE_CODES.map((code) => (
          <option key={code} value={code} lang={code}>
            {LANGUAGES[code].name}
          </option>
        ))}
      </select>
    </div>
  );
}

// The high-contrast choice: more contrast on, off, or as the system asks.
export function ContrastSelect({ id }: { id: string }) {
  const t = useT();
  const chosen = usePageStore((s) => s.contrast);
  return (
    <div>
      <label class="settings-label" for={id}>
        {t('contrast.label')}
      </label>
      <select
        id={id}
        class="field settings-field"
        value={chosen}
        onChange={(event) => {
          const value = event.currentTarget.value;
          const contrast = CONTRASTS.find((known) => known === value);
          if (contrast) void chooseContrast(pageStore, contrast);
        }}
      >
        {CONTRASTS.map((contrast) => (
          <option key={contrast} value={contrast}>
            {t(`contrast.${contrast}`)}
          </option>
        ))}
      </select>
    </div>
  );
}
