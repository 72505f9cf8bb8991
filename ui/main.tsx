import { render } from 'preact';

import './kit/theme.css';
import './frame/frame.css';
import { coreFetch } from './data/http';
import * as data from './data/store';
import { App } from './frame/App';
// Collections add their operations to the store provider as they load; dialogs, overlays and
// section views add themselves to the frame's registries.
import './spending/transactions';
import './networth/accounts';
import './wallet/walletRecord';
import './spending/bankLinks';
import './spending/AddTransactionDialog';
import './spending/TransactionDetail';
import './spending/ExportDialog';
import './bitcoin/BitcoinPage';
import './networth/FinancesPage';
import './wallet/WalletDialog';
import './spending/BankSyncDialog';

// Under WebDriver (and only there) the end-to-end tests reach the data layer directly.
if (navigator.webdriver) {
  Object.assign(window, { __pellory: { provider: data.provider, cache: data.cache, ready: data.ready, coreFetch } });
}

render(<App data={data} />, document.getElementById('app')!);
