// The configuration record as get_config returns it and save_config takes it.
export interface GeneralItem {
  key: string;
  value: string;
}

export interface Config {
  server_url: string;
  auth_token: string;
  terms: string[];
  hotkey: string;
  language_hints: string[];
  language_hints_strict: boolean;
  language: string;
  purpose: string;
  context_general: GeneralItem[];
  llm: { enabled: boolean; system_prompt: string } | null;
  show_indicator: boolean;
  indicator_opacity: number;
}

export const LANGUAGE_CHOICES: readonly { code: string; label: string }[] = [
  { code: 'ko', label: '한국어' },
  { code: 'en', label: 'English' },
  { code: 'ja', label: '日本語' },
  { code: 'zh', label: '中文' },
  { code: 'es', label: 'Español' },
  { code: 'fr', label: 'Français' },
  { code: 'de', label: 'Deutsch' },
];

const items = (pairs: [string, string][]): GeneralItem[] => pairs.map(([key, value]) => ({ key, value }));

// The recognition context each purpose sends to the speech server.
export const PURPOSE_CONTEXT: Readonly<Record<string, readonly GeneralItem[]>> = {
  development: items([
    ['domain', 'Software engineering'],
    ['topic', 'Software development, source code, technical documents'],
    ['instructions', '개발 용어와 영어 기술 용어를 원어 그대로 유지하세요.'],
  ]),
  business: items([
    ['domain', 'Business'],
    ['topic', 'Business planning, meetings, strategy'],
  ]),
  medical: items([
    ['domain', 'Healthcare'],
    ['topic', 'Medical consultation, hospital services'],
  ]),
  general: [],
};

// The page's copy of the record: absent until get_config answers, then changed in place.
let current: Config | undefined;

export function loadedConfig(): Config | undefined {
  return current;
}

export function setLoadedConfig(cfg: Config): void {
  current = cfg;
}

// The record the form gave when it was last drawn or saved: what differs from it now, the user
// changed.
let shown: Config | undefined;

export function shownRecord(): Config | undefined {
  return shown;
}

export function setShownRecord(cfg: Config): void {
  shown = cfg;
}
