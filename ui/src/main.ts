import './style.css';

import { initOverlayPage } from './overlay/overlay';
import { initSettingsPage } from './settings/settings';

// One document serves both windows: the overlay window loads it with "overlay=1" in the query.
if (window.location.search.includes('overlay=1')) {
  initOverlayPage();
} else {
  document.addEventListener('DOMContentLoaded', () => initSettingsPage());
}
