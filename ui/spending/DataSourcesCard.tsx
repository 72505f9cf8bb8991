// The "DATA SOURCES" card of the spending page: the bitcoin wallet and the bank connection, each
// with the button that opens its dialog.

import type { JSX } from 'preact';

import { usePage } from '../context/page';
import { Button } from '../kit/Button';
import { Card } from '../kit/Card';
import { fmtBtc } from '../market/format';

export function DataSourcesCard(): JSX.Element {
  const page = usePage();
  const wallet = page.snapshot.wallet;
  const banks = page.snapshot.plaidItems.filter((item) => item.status !== 'removed').length;
  const walletLine =
    wallet.mode === 'manual' || wallet.mode === 'xpub'
      ? `${wallet.mode === 'manual' ? 'Manual' : 'Connected'} · ${fmtBtc(Number(wallet.balanceBtc) || 0)} BTC`
      : null;
  return (
    <Card label="DATA SOURCES" class="sources-card">
      <div class="source-row">
        <span class="source-text">
          <span class="source-name">Bitcoin wallet</span>
          <span class={walletLine ? 'source-state pos' : 'source-state'}>{walletLine ?? 'Not connected'}</span>
        </span>
        <Button size="sm" pill onClick={() => page.openModal('wallet')}>
          {wallet.mode === 'manual' ? 'Update' : wallet.mode === 'xpub' ? 'Manage' : 'Connect'}
        </Button>
      </div>
      <div class="source-row">
        <span class="source-text">
          <span class="source-name">Bank connection</span>
          <span class={banks > 0 ? 'source-state pos' : 'source-state'}>
            {banks > 0 ? `${banks} connected · auto-sync on` : 'Automatic sync via Plaid'}
          </span>
        </span>
        <Button size="sm" pill onClick={() => page.openModal('plaid')}>
          {banks > 0 ? 'Manage' : 'Connect'}
        </Button>
      </div>
    </Card>
  );
}
