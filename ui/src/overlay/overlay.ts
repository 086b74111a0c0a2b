export function initOverlayPage(): void {}
