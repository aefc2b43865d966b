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

// A labelled list of fixed choices on the settings page.
function SettingsSelect<T extends string>(props: {
  id: string;
  label: string;
  chosen: T;
  choices: readonly T[];
  text: (choice: T) => string;
  lang?: (choice: T) => string;
  onChoose: (choice: T) => void;
}) {
  return (
    <div>
      <label class="settings-label" for={props.id}>
        {props.label}
      </label>
      <select
        id={props.id}
        class="field settings-field"
        value={props.chosen}
        onChange={(event) => {
          const value = event.currentTarget.value;
          const choice = props.choices.find((known) => known === value);
          if (choice) props.onChoose(choice);
        }}
      >
        {props.choices.map((choice) => (
          <option key={choice} value={choice} lang={props.lang?.(choice)}>
            {props.text(choice)}
          </option>
        ))}
      </select>
    </div>
  );
}

// The settings page's choice of the same languages, each named in itself.
export function LanguageSelect({ id }: { id: string }) {
  const t = useT();
  const chosen = usePageStore((s) => s.language);
  return (
    <SettingsSelect
      id={id}
      label={t('language.label')}
      chosen={chosen}
      choices={LANGUAGE_CODES}
      text={(code) => LANGUAGES[code].name}
      lang={(code) => code}
      onChoose={(code) => void chooseLanguage(pageStore, code)}
    />
  );
}

// The high-contrast choice: more contrast on, off, or as the system asks.
export function ContrastSelect({ id }: { id: string }) {
  const t = useT();
  const chosen = usePageStore((s) => s.contrast);
  return (
    <SettingsSelect
      id={id}
      label={t('contrast.label')}
      chosen={chosen}
      choices={CONTRASTS}
      text={(contrast) => t(`contrast.${contrast}`)}
      onChoose={(contrast) => void chooseContrast(pageStore, contrast)}
    />
  );
}
