import { DashboardPage } from '../pages/DashboardPage';
import { SettingsPage } from '../pages/SettingsPage';
import { SkillTreePage } from '../pages/SkillTreePage';
import { type Page, usePageStore } from '../store';
import { IntegrityNotice } from './IntegrityNotice';
import { Sidebar } from './Sidebar';
import { SyncNotices } from './SyncNotices';

function CurrentPage({ page }: { page: Page }) {
  switch (page) {
    case 'dashboard':
      return <DashboardPage />;
    case 'skills':
      return <SkillTreePage />;
    case 'settings':
      return <SettingsPage />;
  }
}

// Everything the unlocked session shows: a part of its own, loaded beside the lock screen
// rather than before it, so that the first screen comes within the page's first-load budget.
export function MainLayout({ page }: { page: Page }) {
  const view = usePageStore((s) => s.view);
  return (
    <div class="main-layout">
      <Sidebar />
      <main class="page-area" tabIndex={-1}>
        <IntegrityNotice />
        <CurrentPage page={page} />
      </main>
      {view === 'main' && <SyncNotices />}
    </div>
  );
}
