import { isValidAccelerator } from '../shared/accelerator';
import { DEFAULT_HOTKEY, TERM_LIMIT } from '../shared/constants';
import { friendlyError, HOTKEY_TAKEN_TEXT } from '../shared/errors';
import { clampOpacity } from '../shared/opacity';
import { normalizeTerms } from '../shared/terms';
import { type Config, LANGUAGE_CHOICES, PURPOSE_CONTEXT } from './config';

export type Tone = 'danger' | 'ok' | 'neutral' | 'brand';

export const TONE_CLASSES: Record<Tone, string> = {
  danger: 'border-danger/30 bg-danger-soft text-danger',
  ok: 'border-ok/30 bg-ok-soft text-ok',
  neutral: 'border-line bg-sunken text-ink-2',
  brand: 'border-brand/30 bg-brand-soft text-brand-strong',
};

export function strictBanner(checked: number): { tone: Tone; text: string } {
  if (checked <= 0) return { tone: 'danger', text: '언어를 하나 이상 선택해 주세요.' };
  if (checked === 1) return { tone: 'ok', text: '인식이 제일 잘 됩니다.' };
  if (checked === 2) return { tone: 'neutral', text: '발음이 정확해야 돼요.' };
  if (checked === 3) return { tone: 'brand', text: '자신 있으세요?' };
  return { tone: 'brand', text: `${checked}개 언어나 섞으시다니… 정말 잘하시네요. 인식이 꽤 어려울 수 있어요.` };
}

export type CounterTone = 'danger' | 'strong' | 'muted';

export const COUNTER_CLASSES: Record<CounterTone, string> = {
  danger: 'border-danger text-danger',
  strong: 'border-line-strong text-ink',
  muted: 'border-line text-ink-3',
};

// Counts what the user typed, repeats included: the warning is about the text area itself.
export function termLineCount(text: string): number {
  return text.split('\n').filter((line) => line.trim() !== '').length;
}

export function counterTone(count: number): CounterTone {
  if (count >= TERM_LIMIT) return 'danger';
  if (count >= TERM_LIMIT * 0.6) return 'strong';
  return 'muted';
}

export interface LanguageChip {
  code: string;
  label: string;
  checked: boolean;
}

// The fixed chips, then every stored code they don't cover, labelled as it was stored.
export function languageChips(list: readonly string[]): LanguageChip[] {
  const wanted = new Set(list.map((entry) => entry.toLowerCase()));
  const chips = LANGUAGE_CHOICES.map(({ code, label }) => ({ code, label }));
  for (const entry of list) {
    const code = entry.toLowerCase();
    if (!chips.some((chip) => chip.code === code)) chips.push({ code, label: entry });
  }
  return chips.map((chip) => ({ ...chip, checked: wanted.has(chip.code.toLowerCase()) }));
}

// What the form holds at the press of the save button; null where the control is missing.
export interface FormValues {
  languages: string[];
  purpose: string | null;
  hotkey: string;
  termsText: string;
  showIndicator: boolean;
  opacity: string | null;
}

// The record save_config receives; keys the form doesn't show go out as they were loaded.
export function saveRecord(cfg: Config, form: FormValues): Config {
  const purpose = form.purpose ?? 'development';
  const context = Object.hasOwn(PURPOSE_CONTEXT, purpose) ? PURPOSE_CONTEXT[purpose] : [];
  return {
    ...cfg,
    language: form.languages[0] ?? cfg.language,
    language_hints: [...form.languages],
    language_hints_strict: form.languages.length === 1,
    purpose,
    hotkey: form.hotkey.trim() || DEFAULT_HOTKEY,
    terms: normalizeTerms(form.termsText.split('\n')),
    context_general: context.map((item) => ({ ...item })),
    show_indicator: form.showIndicator,
    indicator_opacity: form.opacity === null ? 100 : clampOpacity(form.opacity),
  };
}

// The keys the form edits, in groups that change together.
export const FORM_GROUPS = {
  languages: ['language', 'language_hints', 'language_hints_strict'],
  purpose: ['purpose', 'context_general'],
  hotkey: ['hotkey'],
  terms: ['terms'],
  indicator: ['show_indicator'],
  opacity: ['indicator_opacity'],
} as const satisfies Record<string, readonly (keyof Config)[]>;

export type FormGroup = keyof typeof FORM_GROUPS;
export const ALL_FORM_GROUPS = Object.keys(FORM_GROUPS) as FormGroup[];

// The groups in which two records differ.
export function changedGroups(before: Config, after: Config): FormGroup[] {
  return ALL_FORM_GROUPS.filter((group) =>
    FORM_GROUPS[group].some((key) => JSON.stringify(after[key]) !== JSON.stringify(before[key])),
  );
}

// The groups that changed in storage since the page drew them (cfg) while the user left them as
// shown: the overlay's wheel, for one, stores an opacity the settings slider does not hold yet.
export function changedElsewhere(cfg: Config, stored: Config, shown: Config, edited: Config): FormGroup[] {
  const byUser = changedGroups(shown, edited);
  return changedGroups(cfg, stored).filter((group) => !byUser.includes(group));
}

// base with the keys of groups taken from from.
export function withGroups(base: Config, from: Config, groups: readonly FormGroup[]): Config {
  const out = { ...base };
  for (const group of groups) for (const key of FORM_GROUPS[group]) Object.assign(out, { [key]: from[key] });
  return out;
}

export const HOTKEY_INVALID_TEXT = '올바른 단축키가 아니에요. Ctrl+Shift+Space처럼 적어 주세요.';

// The program gives the same text for a hotkey it can't read as for one another app holds;
// only the page knows which text it sent.
export function saveFailureText(error: unknown, hotkey: string): string {
  const text = friendlyError(error, '저장하지 못했어요. 잠시 후 다시 시도해 주세요.');
  return text === HOTKEY_TAKEN_TEXT && !isValidAccelerator(hotkey) ? HOTKEY_INVALID_TEXT : text;
}
