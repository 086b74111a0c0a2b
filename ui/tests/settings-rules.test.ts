import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Config } from '../src/settings/config';
import {
  changedElsewhere,
  counterTone,
  type FormValues,
  languageChips,
  saveFailureText,
  saveRecord,
  strictBanner,
  termLineCount,
  withGroups,
} from '../src/settings/rules';

describe('the strict banner by the number of checked languages', () => {
  it.each([
    [0, 'danger', '언어를 하나 이상 선택해 주세요.'],
    [1, 'ok', '인식이 제일 잘 됩니다.'],
    [2, 'neutral', '발음이 정확해야 돼요.'],
    [3, 'brand', '자신 있으세요?'],
    [4, 'brand', '4개 언어나 섞으시다니… 정말 잘하시네요. 인식이 꽤 어려울 수 있어요.'],
    [9, 'brand', '9개 언어나 섞으시다니… 정말 잘하시네요. 인식이 꽤 어려울 수 있어요.'],
  ])('%i', (count, tone, text) => {
    expect(strictBanner(count)).toEqual({ tone, text });
  });
});

describe('the term counter', () => {
  it.each([
    [0, 'muted'],
    [299, 'muted'],
    [300, 'strong'],
    [499, 'strong'],
    [500, 'danger'],
  ])('%i lines are %s', (count, tone) => {
    expect(counterTone(count)).toBe(tone);
  });

  it('counts non-blank lines, repeats included', () => {
    expect(termLineCount('a\n  \na\n b \n')).toBe(3);
    expect(termLineCount('x\n'.repeat(500))).toBe(500);
    expect(counterTone(termLineCount('x\n'.repeat(500)))).toBe('danger');
  });
});

describe('language chips', () => {
  it('adds stored codes the fixed chips lack, labelled as stored, and checks case-blind', () => {
    const chips = languageChips(['EN', 'pt', 'PT', 'Pt-BR']);
    expect(chips.map((c) => c.code)).toEqual(['ko', 'en', 'ja', 'zh', 'es', 'fr', 'de', 'pt', 'pt-br']);
    expect(chips.at(-1)).toEqual({ code: 'pt-br', label: 'Pt-BR', checked: true });
    expect(chips.filter((c) => c.checked).map((c) => c.code)).toEqual(['en', 'pt', 'pt-br']);
  });
});

describe('the record a save sends', () => {
  const cfg: Config = {
    server_url: 'https://s.test',
    auth_token: 'tok',
    terms: [],
    hotkey: 'Ctrl+K',
    language_hints: ['ko'],
    language_hints_strict: true,
    language: 'ko',
    purpose: 'general',
    context_general: [],
    llm: { enabled: true, system_prompt: 'p' },
    show_indicator: true,
    indicator_opacity: 30,
  };
  const form: FormValues = {
    languages: ['ko'],
    purpose: 'general',
    hotkey: 'Ctrl+K',
    termsText: '',
    showIndicator: true,
    opacity: '30',
  };

  it.each<[string, Partial<FormValues>, Partial<Config>]>([
    ['two languages are not strict', { languages: ['en', 'pt'] }, { language: 'en', language_hints: ['en', 'pt'], language_hints_strict: false }],
    ['the first in chip order is the main language', { languages: ['ko', 'ja'] }, { language: 'ko', language_hints_strict: false }],
    ['one language is strict', { languages: ['fr'] }, { language: 'fr', language_hints: ['fr'], language_hints_strict: true }],
    ['an unknown purpose sends no context', { purpose: 'legal' }, { purpose: 'legal', context_general: [] }],
    ['an empty purpose sends no context', { purpose: '' }, { purpose: '', context_general: [] }],
    ['no purpose field means development', { purpose: null }, { purpose: 'development' }],
    ['a prototype name is no purpose', { purpose: 'toString' }, { context_general: [] }],
    ['a hotkey of spaces is the default', { hotkey: '   ' }, { hotkey: 'CmdOrCtrl+Shift+Space' }],
    ['the hotkey is trimmed', { hotkey: ' Alt+K ' }, { hotkey: 'Alt+K' }],
    ['terms are normalised', { termsText: 'b\n a\n\nb\n' }, { terms: ['b', 'a'] }],
    ['the opacity is clamped', { opacity: '12' }, { indicator_opacity: 25 }],
    ['no slider means full opacity', { opacity: null }, { indicator_opacity: 100 }],
    ['the indicator switch', { showIndicator: false }, { show_indicator: false }],
  ])('%s', (_, change, expected) => {
    expect(saveRecord(cfg, { ...form, ...change })).toMatchObject(expected);
  });

  it('fills the context of a purpose and passes the other keys through', () => {
    const out = saveRecord(cfg, { ...form, purpose: 'development' });
    expect(out.context_general).toEqual([
      { key: 'domain', value: 'Software engineering' },
      { key: 'topic', value: 'Software development, source code, technical documents' },
      { key: 'instructions', value: '개발 용어와 영어 기술 용어를 원어 그대로 유지하세요.' },
    ]);
    expect(out).toMatchObject({ server_url: 'https://s.test', auth_token: 'tok', llm: { enabled: true, system_prompt: 'p' } });
    expect(Object.keys(out)).toEqual(Object.keys(cfg));
  });
});

describe('a stored value the user left alone is not written back', () => {
  const cfg = {
    server_url: 'https://s.test',
    auth_token: 'tok',
    terms: ['a'],
    hotkey: 'Ctrl+K',
    language_hints: ['EN', 'ko'],
    language_hints_strict: false,
    language: 'en',
    purpose: 'general',
    context_general: [],
    llm: null,
    show_indicator: true,
    indicator_opacity: 60,
  } satisfies Config;
  // What the form gave when it was drawn from cfg.
  const shown: Config = { ...cfg, language_hints: ['en', 'ko'] };

  it.each<[string, Partial<Config>, Partial<Config>, string[]]>([
    ['nothing changed anywhere', {}, {}, []],
    ['the overlay stored an opacity', { indicator_opacity: 45 }, {}, ['opacity']],
    ['the user moved the slider as well', { indicator_opacity: 45 }, { indicator_opacity: 80 }, []],
    ['the user changed another field', { indicator_opacity: 45 }, { purpose: 'medical' }, ['opacity']],
    ['a stored hotkey and language list', { hotkey: 'Alt+K', language_hints: ['ja'] }, {}, ['languages', 'hotkey']],
  ])('%s', (_, inStorage, byUser, groups) => {
    const stored = { ...cfg, ...inStorage };
    const edited = { ...shown, ...byUser };
    const elsewhere = changedElsewhere(cfg, stored, shown, edited);
    expect(elsewhere).toEqual(groups);
    // The record then sent: the user's edits, the stored values of what changed elsewhere, and
    // the form's own reading of the rest (its lower-case language codes).
    expect(withGroups(edited, stored, elsewhere)).toEqual({ ...shown, ...inStorage, ...byUser });
  });
});

describe('a failed save', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  const refused = '단축키 등록 실패: failed to register global shortcut';
  it.each([
    ['a hotkey another app holds', refused, 'Ctrl+Alt+K', '이 단축키는 다른 앱이 쓰고 있어요. 다른 단축키로 바꿔 주세요.'],
    ['a hotkey that is no hotkey', refused, 'ctrl + alt++ k', '올바른 단축키가 아니에요. Ctrl+Shift+Space처럼 적어 주세요.'],
    ['a hotkey without a key', refused, 'Ctrl+Shift', '올바른 단축키가 아니에요. Ctrl+Shift+Space처럼 적어 주세요.'],
    ['a file that could not be written', 'IO 오류: disk full', 'ctrl + alt++ k', '저장하지 못했어요. 잠시 후 다시 시도해 주세요.'],
  ])('%s', (_, error, hotkey, text) => {
    expect(saveFailureText(error, hotkey)).toBe(text);
  });
});
