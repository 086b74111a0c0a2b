export function initSettingsPage(): void {}
