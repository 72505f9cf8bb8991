import { render } from 'preact';

import './kit/theme.css';
import './frame/frame.css';
import * as host from './data/host';
import { coreFetch } from './data/http';
import * as data from './data/store';
import { App } from './frame/App';
import { installImageShadows } from './kit/shadows';
// Collections add their operations to the store provider as they load; dialogs, overlays and
// section views add themselves to the frame's registries.
import './spending/transactions';
import './spending/recurring';
import './networth/accounts';
import './networth/goals';
import './wallet/walletRecord';
import './spending/bankLinks';
import './spending/AddTransactionDialog';
import './spending/TransactionDetail';
import './spending/ExportDialog';
import './spending/RecurringEditor';
import './spending/StatementNotice';
import './spending/SpendingPage';
import './bitcoin/BitcoinPage';
import './networth/FinancesPage';
import './wallet/WalletDialog';
import './networth/GoalsPage';
import './networth/GoalDialog';
import './networth/ImportNotice';
import './pages/overview/OverviewPage';
import './pages/notifications/notifications';
import './pages/notifications/NotificationsPanel';
import './pages/profile/ProfilePage';
import './pages/account/AccountPage';
import './pages/support/SupportPage';
import './spending/BankSyncDialog';
import { bankClientFor } from './spending/bankService';
import './pages/settings/SettingsPage';
import './pages/welcome/WelcomePage';
import './pages/onboarding/OnboardingPage';

// Under WebDriver (and only there) the end-to-end tests reach the data layer directly.
if (navigator.webdriver) {
  Object.assign(window, {
    __pellory: { provider: data.provider, cache: data.cache, ready: data.ready, coreFetch, host, bank: () => bankClientFor(data.provider) },
  });
}

installImageShadows();
render(<App data={data} />, document.getElementById('app')!);
