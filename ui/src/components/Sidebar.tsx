import { LayoutDashboard, Lock, type LucideIcon, Settings, TreePine } from 'lucide-preact';
import { lock } from '../api';
import { useInFlight } from './buttonState';
import { type PlainKey, useT } from '../i18n';
import { type Page, pageStore, usePageStore } from '../store';

interface NavEntry {
  key: Page;
  label: PlainKey;
  Icon: LucideIcon;
}

const NAV_ENTRIES: readonly NavEntry[] = [
  { key: 'dashboard', label: 'nav.dashboard', Icon: LayoutDashboard },
  { key: 'skills', label: 'nav.skills', Icon: TreePine },
  { key: 'settings', label: 'nav.settings', Icon: Settings },
];

export function Sidebar() {
  const page = usePageStore((s) => s.page);
  const t = useT();

  const [, once] = useInFlight();
  const onLock = () =>
    once(() =>
      // A failed lock changes nothing and says nothing.
      lock().then(
        () => pageStore.getState().setView('unlock'),
        () => {},
      ),
    );

  return (
    <aside class="sidebar">
      <div class="sidebar-header">
        <TreePine size={22} />
        {t('app.name')}
      </div>
      <nav class="sidebar-nav" aria-label={t('nav.label')}>
        <ul class="nav-list">
          {NAV_ENTRIES.map(({ key, label, Icon }) => (
            <li key={key}>
              <button
                type="button"
                class={key === page ? 'nav-entry active' : 'nav-entry'}
                aria-current={key === page ? 'page' : undefined}
                onClick={() => pageStore.getState().setPage(key)}
              >
                <Icon size={18} />
                {t(label)}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <div class="sidebar-footer">
        <button type="button" class="nav-entry lock-entry" onClick={onLock}>
          <Lock size={18} />
          {t('nav.lock')}
        </button>
      </div>
    </aside>
  );
}
