const PLACEMENT: Record<string, string> = {
  'section-account': 'general',
  'section-language': 'general',
  'section-purpose': 'general',
  'section-terms': 'general',
  'section-indicator': 'indicator',
  'section-hotkey': 'hotkey',
};
const TABS = ['general', 'indicator', 'hotkey'];
const ACTIVE = ['bg-ink', 'text-paper', 'shadow-sm'];
const INACTIVE = ['text-ink-2', 'hover:bg-sunken'];

export function selectTab(name: string): void {
  for (const tab of TABS) {
    const panel = document.getElementById(`tab-${tab}`);
    if (!panel) continue;
    panel.classList.toggle('hidden', tab !== name);
    panel.classList.toggle('flex', tab === name);
  }
  for (const button of document.querySelectorAll<HTMLElement>('.tab-btn')) {
    const active = button.dataset.tab === name;
    button.classList.remove(...(active ? INACTIVE : ACTIVE));
    button.classList.add(...(active ? ACTIVE : INACTIVE));
    button.setAttribute('aria-selected', String(active));
  }
}

export function setupSettingsTabs(): void {
  for (const [section, tab] of Object.entries(PLACEMENT)) {
    const node = document.getElementById(section);
    document.getElementById(`tab-${tab}`)?.append(...(node ? [node] : []));
  }
  for (const button of document.querySelectorAll<HTMLElement>('.tab-btn')) {
    button.addEventListener('click', () => selectTab(button.dataset.tab || 'general'));
  }
  selectTab('general');
}
