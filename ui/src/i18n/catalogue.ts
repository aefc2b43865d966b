import type { zh } from './zh';

// A text, or for a text with a {count}, one form per plural category of the language
// (as Intl.PluralRules names them); `other` is the one every language has.
export type PluralForms = { readonly other: string } & { readonly [form in Intl.LDMLPluralRule]?: string };
export type Text = string | PluralForms;

export type Key = keyof typeof zh;

type Reference = typeof zh;

// Every form of a text, as one union of strings.
type Forms<T> = T extends string ? T : T extends PluralForms ? T[keyof T] & string : never;

/** The names written as {name} in a text. */
export type Placeholders<S> = S extends `${string}{${infer Name}}${infer Rest}`
  ? Name | Placeholders<Rest>
  : never;

type PlaceholdersOf<K extends Key> = Placeholders<Forms<Reference[K]>>;

export type Params<K extends Key> = Record<PlaceholdersOf<K>, string | number>;

/** What `t` takes after the key: nothing for a text without placeholders, else their values. */
export type Args<K extends Key> = [PlaceholdersOf<K>] extends [never] ? [] : [params: Params<K>];

export type Catalogue = { readonly [K in Key]: Text };

type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;

// A text whose placeholders differ from the Chinese one's is typed as this message, so the
// type check names the key and what it should hold.
type Checked<T> = {
  [K in Key]: K extends keyof T
    ? Same<Placeholders<Forms<T[K]>>, PlaceholdersOf<K>> extends true
      ? T[K]
      : `placeholders must be exactly: ${PlaceholdersOf<K> & string}`
    : Text;
} & { [K in Exclude<keyof T, Key>]: never };

/**
 * A language's catalogue, checked against the Chinese one: a missing or extra key, or a
 * text whose placeholders differ, fails the type check.
 */
export function catalogue<const T extends Partial<Catalogue>>(texts: T & Checked<T>): Catalogue {
  // Checked<T> holds every key, so a missing one is named by the type check.
  return texts as Catalogue;
}

/** The keys of texts without placeholders. */
export type PlainKey = { [K in Key]: Args<K> extends [] ? K : never }[Key];
