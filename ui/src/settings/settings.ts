import { appVersion, hideOwnWindow, invoke, listen } from '../bridge';
import { ARGS, COMMANDS, EVENTS } from '../protocol';
import { DEFAULT_HOTKEY, HIDE_AFTER_SAVE_MS, SITE_ROOT_URL, siteHost } from '../shared/constants';
import { byId } from '../shared/dom';
import { friendlyError } from '../shared/errors';
import { normalizeTerms } from '../shared/terms';
import { showToast } from '../shared/toast';
import { checkStoredAccount, onAuthExpired, wireAccount } from './account';
import { type Config, loadedConfig, setLoadedConfig, setShownRecord, shownRecord } from './config';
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
import {
  ALL_FORM_GROUPS,
  changedElsewhere,
  type FormGroup,
  saveFailureText,
  saveRecord,
  withGroups,
} from './rules';
import { setupSettingsTabs } from './tabs';

// Draws the groups of the form from cfg.
function showConfig(cfg: Config, groups: readonly FormGroup[]): void {
  if (groups.includes('languages')) {
    const hints = Array.isArray(cfg.language_hints) ? cfg.language_hints : [];
    renderLanguageChips(hints.length > 0 ? hints : [cfg.language || 'ko']);
  }
  if (groups.includes('purpose')) selectPurpose(cfg.purpose || 'development');
  if (groups.includes('hotkey')) showHotkey(cfg.hotkey || DEFAULT_HOTKEY);
  if (groups.includes('terms')) {
    const area = byId<HTMLTextAreaElement>('terms');
    if (area) area.value = (cfg.terms ?? []).join('\n');
    updateTermsCount();
  }
  const visible = byId<HTMLInputElement>('indicator_visible');
  if (visible && groups.includes('indicator')) visible.checked = cfg.show_indicator !== false;
  if (groups.includes('opacity')) showOpacity(cfg.indicator_opacity);
}

async function loadSettings(): Promise<void> {
  let cfg: Config;
  try {
    cfg = await invoke<Config>(COMMANDS.GET_CONFIG);
    setLoadedConfig(cfg);
    showConfig(cfg, ALL_FORM_GROUPS);
    setShownRecord(saveRecord(cfg, readForm()));
  } catch (error) {
    showToast(friendlyError(error, '설정을 불러오지 못했어요. 앱을 다시 열어 주세요.'), 'error');
    return;
  }
  await checkStoredAccount(cfg.server_url, typeof cfg.auth_token === 'string' ? cfg.auth_token : '');
}

// What changed in storage since the form was drawn, and not on the form, is drawn again, so the
// form shows the stored value and a save does not write the old one back.
function followStored(cfg: Config, shown: Config, stored: Config): void {
  const groups = changedElsewhere(cfg, stored, shown, saveRecord(cfg, readForm()));
  Object.assign(cfg, withGroups(cfg, stored, groups));
  showConfig(cfg, groups);
  setShownRecord(withGroups(shown, saveRecord(cfg, readForm()), groups));
}

// The window is hidden, not closed, between uses: each time it is shown again the form catches
// up with the stored configuration, keeping what the user changed and has not saved.
async function refreshSettings(): Promise<void> {
  const cfg = loadedConfig();
  const shown = shownRecord();
  if (!cfg || !shown) return;
  try {
    followStored(cfg, shown, await invoke<Config>(COMMANDS.GET_CONFIG));
  } catch {
    // The form keeps what it shows; a save reads the stored record again.
  }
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
  setSaving(true);
  try {
    const shown = shownRecord();
    if (shown) followStored(cfg, shown, await invoke<Config>(COMMANDS.GET_CONFIG));
    Object.assign(cfg, saveRecord(cfg, readForm()));
    await invoke(COMMANDS.SAVE_CONFIG, { [ARGS.CFG]: cfg });
    setShownRecord(saveRecord(cfg, readForm()));
    showToast('저장했어요. 다음 말하기부터 바로 적용돼요.', 'success');
    setTimeout(() => void hideOwnWindow().catch(() => {}), HIDE_AFTER_SAVE_MS);
  } catch (error) {
    showToast(saveFailureText(error, cfg.hotkey), 'error');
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
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') void refreshSettings();
  });
}
