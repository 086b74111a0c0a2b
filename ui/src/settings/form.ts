import { DEFAULT_HOTKEY } from '../shared/constants';
import { byId, el } from '../shared/dom';
import { renderHotkeyKeys } from '../shared/hotkey';
import { clampOpacity } from '../shared/opacity';
import { showToast } from '../shared/toast';
import { COUNTER_CLASSES, type FormValues, TONE_CLASSES, counterTone, languageChips, strictBanner, termLineCount } from './rules';

const CHIP_CLASS =
  'flex cursor-pointer items-center gap-2 rounded-lg border border-transparent bg-sunken px-3 py-2 text-ink-2 ' +
  'transition hover:border-line-strong has-checked:border-ink has-checked:bg-surface has-checked:text-ink';
const BOX_CLASS =
  'hint-checkbox size-4 shrink-0 cursor-pointer appearance-none rounded border-2 border-line-strong bg-surface ' +
  'checked:border-ink checked:bg-ink';
const BANNER_BASE = 'mt-3 flex items-center gap-2 rounded-lg border px-3.5 py-2.5 text-xs';
const BADGE_BASE = 'rounded-full border px-2 py-0.5 font-mono text-xs';

function languageBoxes(): HTMLInputElement[] {
  return [...document.querySelectorAll<HTMLInputElement>('input[name="language_hint"]')];
}

export function checkedLanguages(): string[] {
  return languageBoxes()
    .filter((box) => box.checked)
    .map((box) => box.value.trim().toLowerCase());
}

export function updateStrictBanner(): void {
  const { tone, text } = strictBanner(checkedLanguages().length);
  const banner = byId('strict_banner');
  if (banner) {
    banner.className = `${BANNER_BASE} ${TONE_CLASSES[tone]}`;
    banner.dataset.tone = tone;
  }
  const label = byId('strict_text');
  if (label) label.textContent = text;
}

export function renderLanguageChips(list: readonly string[]): void {
  const container = byId('language_hints_container');
  if (!container) return;
  container.replaceChildren(
    ...languageChips(list).map(({ code, label, checked }) => {
      const box = el('input', BOX_CLASS);
      box.type = 'checkbox';
      box.name = 'language_hint';
      box.value = code;
      box.checked = checked;
      box.addEventListener('change', updateStrictBanner);
      const chip = el('label', CHIP_CLASS);
      chip.append(box, el('span', 'truncate', label));
      return chip;
    }),
  );
  updateStrictBanner();
}

export function selectPurpose(value: string): void {
  const field = byId<HTMLInputElement>('purpose');
  if (field) field.value = value;
  for (const card of document.querySelectorAll<HTMLElement>('#purpose_grid [data-value]')) {
    card.dataset.selected = String(card.dataset.value === value);
    card.setAttribute('aria-pressed', card.dataset.selected);
  }
}

export function updateTermsCount(): void {
  const area = byId<HTMLTextAreaElement>('terms');
  const badge = byId('terms_count_badge');
  if (!badge) return;
  const count = termLineCount(area?.value ?? '');
  const tone = counterTone(count);
  badge.textContent = `${count}개`;
  badge.className = `${BADGE_BASE} ${COUNTER_CLASSES[tone]}`;
  badge.dataset.tone = tone;
}

export function showOpacity(value: unknown): void {
  const percent = clampOpacity(value);
  const slider = byId<HTMLInputElement>('indicator_opacity');
  if (slider) slider.value = String(percent);
  const label = byId('indicator_opacity_value');
  if (label) label.textContent = `${percent}%`;
}

export function showHotkey(text: string): void {
  const field = byId<HTMLInputElement>('hotkey');
  if (field) field.value = text;
  renderHotkeyKeys(text);
}

export function wireForm(): void {
  const hotkey = byId<HTMLInputElement>('hotkey');
  hotkey?.addEventListener('input', () => renderHotkeyKeys(hotkey.value));
  byId('btn_reset_hotkey')?.addEventListener('click', () => {
    showHotkey(DEFAULT_HOTKEY);
    showToast('기본 단축키로 돌아갔어요.', 'info');
  });

  for (const card of document.querySelectorAll<HTMLElement>('#purpose_grid .purpose-card')) {
    card.addEventListener('click', () => {
      if (card.dataset.value) selectPurpose(card.dataset.value);
    });
  }

  byId('terms')?.addEventListener('input', updateTermsCount);

  const slider = byId<HTMLInputElement>('indicator_opacity');
  slider?.addEventListener('input', () => {
    const label = byId('indicator_opacity_value');
    if (label) label.textContent = `${clampOpacity(slider.value)}%`;
  });
}

export function readForm(): FormValues {
  return {
    languages: checkedLanguages(),
    purpose: byId<HTMLInputElement>('purpose')?.value ?? null,
    hotkey: byId<HTMLInputElement>('hotkey')?.value ?? '',
    termsText: byId<HTMLTextAreaElement>('terms')?.value ?? '',
    showIndicator: byId<HTMLInputElement>('indicator_visible')?.checked ?? true,
    opacity: byId<HTMLInputElement>('indicator_opacity')?.value ?? null,
  };
}
