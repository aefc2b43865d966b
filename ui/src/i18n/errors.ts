// The backend keeps its error texts (they are part of its commands' answers); the page shows
// each one it knows from the backend's table in the chosen language.
import type { Key } from './catalogue';
import { matchError } from './errorMatch';
import { currentLanguage, translate } from './index';
import type { Language } from './languages';

/**
 * A backend error text in the language: a known text with its details (themselves translated
 * when known, else kept as written); an unknown text as it came.
 */
export function translateError(text: string, language: Language = currentLanguage()): string {
  const found = matchError(text);
  if (!found) return text;
  const values: Record<string, string> = {};
  for (const [name, value] of Object.entries(found.values)) values[name] = translateError(value, language);
  return (translate(language) as (key: Key, values: Record<string, string>) => string)(found.key, values);
}
