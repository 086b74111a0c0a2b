import { appVersion, hideOwnWindow, invoke, listen } from '../bridge';
import { ARGS, COMMANDS, EVENTS } from '../protocol';
import { DEFAULT_HOTKEY, HIDE_AFTER_SAVE_MS, SITE_ROOT_URL, siteHost } from '../shared/constants';
import { byId } from '../shared/dom';
import { friendlyError } from '../shared/errors';
import { normalizeTerms } from '../shared/terms';
import { showToast } from '../shared/toast';
import { checkStoredAccount, onAuthExpired, wireAccount } from './account';
import { type Config, loadedConfig, setLoadedConfig } from './config';
import { wireVersionDemo } from './demo';
import {
  readForm,
  renderLanguageChips,
  selectPurpose,
  showHotkey,
  showOpacity,
  updateTermsCount,
  wireForm,
} from './form';
import { saveRecord } from './rules';
import { setupSettingsTabs } from './tabs';

async function loadSettings(): Promise<void> {
  let cfg: Config;
  try {
    cfg = await invoke<Config>(COMMANDS.GET_CONFIG);
    setLoadedConfig(cfg);
    const hints = Array.isArray(cfg.language_hints) ? cfg.language_hints : [];
    renderLanguageChips(hints.length > 0 ? hints : [cfg.language || 'ko']);
    selectPurpose(cfg.purpose || 'development');
    showHotkey(cfg.hotkey || DEFAULT_HOTKEY);
    const area = byId<HTMLTextAreaElement>('terms');
    if (area) area.value = (cfg.terms ?? []).join('\n');
    updateTermsCount();
    const visible = byId<HTMLInputElement>('indicator_visible');
    if (visible) visible.checked = cfg.show_indicator !== false;
    showOpacity(cfg.indicator_opacity);
  } catch (error) {
    showToast(friendlyError(error, '설정을 불러오지 못했어요. 앱을 다시 열어 주세요.'), 'error');
    return;
  }
  await checkStoredAccount(cfg.server_url, typeof cfg.auth_token === 'string' ? cfg.auth_token : '');
}

function setSaving(saving: boolean): void {
  const button = byId<HTMLButtonElement>('save');
  if (button) button.disabled = saving;
  const label = byId('save_btn_text');
  if (label) label.textContent = saving ? '저장 중...' : '저장';
}

async function save(): Promise<void> {
  const cfg = loadedConfig();
  const form = readForm();
  // Before the configuration has loaded no chips exist, so this also covers an early press.
  if (form.languages.length === 0 || !cfg) {
    showToast('언어를 하나 이상 선택해 주세요.', 'error');
    return;
  }
  Object.assign(cfg, saveRecord(cfg, form));
  setSaving(true);
  try {
    await invoke(COMMANDS.SAVE_CONFIG, { [ARGS.CFG]: cfg });
    showToast('저장했어요. 다음 말하기부터 바로 적용돼요.', 'success');
    setTimeout(() => void hideOwnWindow().catch(() => {}), HIDE_AFTER_SAVE_MS);
  } catch (error) {
    showToast(friendlyError(error, '저장하지 못했어요. 잠시 후 다시 시도해 주세요.'), 'error');
  } finally {
    setSaving(false);
  }
}

function cleanTerms(): void {
  const area = byId<HTMLTextAreaElement>('terms');
  if (area) area.value = normalizeTerms(area.value.split('\n')).join('\n');
  updateTermsCount();
  showToast('단어 목록을 정리했어요.', 'info');
}

function openSite(): void {
  invoke(COMMANDS.OPEN_EXTERNAL, { [ARGS.URL]: SITE_ROOT_URL }).catch(() => {});
}

export function initSettingsPage(): void {
  setupSettingsTabs();
  appVersion()
    .then((version) => {
      const badge = byId('app_version');
      if (badge) badge.textContent = `v${version}`;
    })
    .catch(() => {});
  void loadSettings();

  const host = siteHost();
  const logo = byId('logo');
  if (logo) logo.title = `${host} 열기`;
  logo?.addEventListener('click', openSite);
  const link = byId('site_link');
  if (link) link.textContent = host;
  link?.addEventListener('click', openSite);

  wireVersionDemo();
  listen(EVENTS.AUTH_EXPIRED, onAuthExpired).catch(() => {});
  wireForm();
  byId('btn_clean_terms')?.addEventListener('click', cleanTerms);
  wireAccount();
  byId('save')?.addEventListener('click', () => void save());
}
